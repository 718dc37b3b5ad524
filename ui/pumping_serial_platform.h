// A platform layer that keeps a window's event loop going while an
// operation run on the window's own thread waits on the line: each pause
// (a read's poll pause, the pause between written pieces) waits in the
// layer beneath in slices of at most PUMP_SLICE_MS, and after a slice that
// ends PUMP_INTERVAL_MS or more after the window last had its events, the
// window handles what is pending, without waiting. The window then paints
// and answers the desktop through a 5 s read, with no thread and no
// hand-over between threads; what it may do meanwhile (no input, no second
// operation) is the window's to decide in `dispatch`.
// Handling the events costs little on Linux but a trip to the wineserver
// under wine (about 0.15 ms), so an exchange that ends within the interval,
// as one with an answering switcher does, handles none of them.
// A wait inside the layer beneath (a write the line does not take, a
// connect) is one call there and does not pump.
// Standard library only, for both windows.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/clock.h"
#include "serial/forwarding_serial_platform.h"

// The longest slice of a pause.
constexpr std::uint32_t PUMP_SLICE_MS = 10;
// How long the window goes at least between two turns of its events: at
// most this and one slice, within the 100 ms the desktop allows a window.
constexpr std::int64_t PUMP_INTERVAL_MS = 20;

class PumpingSerialPlatform : public ForwardingSerialPlatform {
 public:
  // `dispatch` handles the window's pending events without waiting; false
  // when the pause should end now (the window is closing). `nowMs` reads a
  // monotonic clock.
  PumpingSerialPlatform(SerialPlatform& inner, std::function<bool()> dispatch,
                        std::function<std::int64_t()> nowMs = MonotonicMs)
      : ForwardingSerialPlatform(inner), dispatch_(std::move(dispatch)), nowMs_(std::move(nowMs)) {}

  // An operation starts: the window has just had its events.
  void OperationStarts() { dispatchedMs_ = nowMs_(); }

  void Sleep(std::uint32_t ms) override;
  void PollPause(PortHandle h, std::uint32_t ms) override;

 private:
  // Waits `ms` in slices of `pause`, handing the window its events when due.
  template <typename Pause>
  void InSlices(std::uint32_t ms, Pause pause);

  std::function<bool()> dispatch_;
  std::function<std::int64_t()> nowMs_;
  std::int64_t dispatchedMs_ = 0;
};
