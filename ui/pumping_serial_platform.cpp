#include "ui/pumping_serial_platform.h"

// A pause that ends early on input ends the next slices at once as well,
// as the input is still there.
template <typename Pause>
void PumpingSerialPlatform::InSlices(std::uint32_t ms, Pause pause) {
  do {  // a pause of 0 still reaches the layer beneath, as without this one
    const std::uint32_t slice = ms < PUMP_SLICE_MS ? ms : PUMP_SLICE_MS;
    pause(slice);
    ms -= slice;
    const std::int64_t now = nowMs_();
    if (now - dispatchedMs_ < PUMP_INTERVAL_MS) continue;
    dispatchedMs_ = now;
    if (!dispatch_()) return;
  } while (ms > 0);
}

void PumpingSerialPlatform::Sleep(std::uint32_t ms) {
  InSlices(ms, [this](std::uint32_t slice) { inner_.Sleep(slice); });
}

void PumpingSerialPlatform::PollPause(PortHandle h, std::uint32_t ms) {
  InSlices(ms, [this, h](std::uint32_t slice) { inner_.PollPause(h, slice); });
}
