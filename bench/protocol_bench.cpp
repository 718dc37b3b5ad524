// Codec speed: the reply decoder over the switcher's reports and the request
// builders. Run: build/bench/protocol_bench
#include <benchmark/benchmark.h>

#include <vector>

#include "protocol/reply_decoder.h"
#include "protocol/requests.h"

namespace {

// BM_DecodeReply takes its argument as an index into this table, so a report added here is
// measured only once the registered range grows too.
const std::vector<std::vector<std::uint8_t>> kReports = {
    {0x02, 0x85, 0x03, 0x83, 0x51, 0x01, 0x00, 0xA3},
    {0x02, 0x84, 0x03, 0x82, 0x52, 0xC3, 0xE2},
    {0x02, 0x85, 0x03, 0x83, 0x53, 0x01, 0x00, 0xA1},
    {0x02, 0x87, 0x03, 0x85, 0x06, 0x00, 0x01, 0x07, 0x00, 0xE3},
    {0x02, 0x96, 0x03, 0x94, 0x06, 0x00, 0x01, 0x05, 0x00, 0x06, 0x00, 0x02, 0x09,
     0x00, 0x06, 0x00, 0x40, 0x0C, 0x00, 0x06, 0x00, 0x80, 0x12, 0x00, 0xCC},
};

void BM_DecodeReply(benchmark::State& state) {
  const auto& report = kReports[static_cast<std::size_t>(state.range(0))];
  for (auto _ : state) {
    // A fresh info for each pass keeps one decode's result out of the next; its setup is part of
    // the measured time.
    ReplyInfo info{REPLY_NONE, {}};
    benchmark::DoNotOptimize(DecodeReply(static_cast<std::uint32_t>(report.size()), report.data(), &info));
    benchmark::DoNotOptimize(info);
  }
  // Gives a bytes-per-second rate, so reports of different lengths compare: 1000 passes over the
  // 25-byte report count as 25000 bytes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * report.size()));
}
// Both ends are included, giving five runs for indexes 0 to 4; operator[] does not check a larger
// one.
BENCHMARK(BM_DecodeReply)->ArgName("report")->DenseRange(0, 4);

void BM_DecodeRejected(benchmark::State& state) {
  // As long as the longest report; the length passed to DecodeReply must match this size.
  const std::vector<std::uint8_t> junk(25, 0xFF);
  for (auto _ : state) {
    ReplyInfo info{REPLY_NONE, {}};
    benchmark::DoNotOptimize(DecodeReply(25, junk.data(), &info));
  }
}
BENCHMARK(BM_DecodeRejected);

void BM_SetCrosspoint(benchmark::State& state) {
  std::uint8_t channel = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(REQ_SET_CROSSPOINT(1, channel));
    // Cycles through 1 to 18: 17 gives 18, then 18 % 18 + 1 wraps to 1, never 0.
    channel = static_cast<std::uint8_t>(channel % 18 + 1);
  }
}
BENCHMARK(BM_SetCrosspoint);

void BM_TakeAll(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(REQ_TAKE_ALL(1, 2, 3, 4));
}
BENCHMARK(BM_TakeAll);

void BM_GetCrosspoint(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(REQ_GET_CROSSPOINT(DEST_ALL));
}
BENCHMARK(BM_GetCrosspoint);

}  // namespace

BENCHMARK_MAIN();
