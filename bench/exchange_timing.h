// Timing of exchanges for the benchmarks: purge, write, read the whole
// reply, as the console does, and percentiles of the times.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "protocol/requests.h"
#include "serial/comm.h"

// Milliseconds per exchange on an open port; empty when one failed.
// `gapUs` is a quiet time after each exchange, as `m2100ctl check` leaves
// one to see whether anything follows a reply.
inline std::vector<double> TimeExchanges(TAVO_WindowsComm& port, const Request& request, int n, int gapUs = 0) {
  std::vector<double> times;
  std::vector<std::uint8_t> reply(request.replyLength);
  for (int i = 0; i < n; ++i) {
    const auto start = std::chrono::steady_clock::now();
    port.Purge();
    std::uint32_t written = 0;
    const bool ok = port.Write(request.frame.data(), static_cast<std::uint32_t>(request.frame.size()), written) &&
                    port.Read(reply.data(), static_cast<std::int32_t>(reply.size()));
    const auto end = std::chrono::steady_clock::now();
    if (!ok) {
      std::fprintf(stderr, "exchange %d failed\n", i);
      return {};
    }
    times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    if (gapUs > 0) std::this_thread::sleep_for(std::chrono::microseconds(gapUs));
  }
  return times;
}

inline double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5));
  return v[i];
}
