#include "ui/pumping_serial_platform.h"

namespace {

// Waits `ms` in slices, handing the window its events after each; a pause
// that ends early on input ends the next slices at once as well, as the
// input is still there.
template <typename Pause>
void InSlices(std::uint32_t ms, const std::function<bool()>& dispatch, Pause pause) {
  do {  // a pause of 0 still reaches the layer beneath, as without this one
    const std::uint32_t slice = ms < PUMP_SLICE_MS ? ms : PUMP_SLICE_MS;
    pause(slice);
    ms -= slice;
    if (!dispatch()) return;
  } while (ms > 0);
}

}  // namespace

void PumpingSerialPlatform::Sleep(std::uint32_t ms) {
  InSlices(ms, dispatch_, [this](std::uint32_t slice) { inner_.Sleep(slice); });
}

void PumpingSerialPlatform::PollPause(PortHandle h, std::uint32_t ms) {
  InSlices(ms, dispatch_, [this, h](std::uint32_t slice) { inner_.PollPause(h, slice); });
}
