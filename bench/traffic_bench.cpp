// What recording an exchange costs the console: the record's time stamp,
// bytes, wire time and meaning, added to a full record (the oldest then
// dropped), with the client's CSV row. Compared with the exchange's wire time
// (2.86 ms for Set PGM, 8.59 ms for Get All), the cost must stay under 1 %.
// Run: build/bench/traffic_bench
#include <benchmark/benchmark.h>

#include "console/traffic.h"
#include "protocol/requests.h"

namespace {

const TrafficBytes kAck = {0x04};
const TrafficBytes kFourEntries = {0x02, 0x96, 0x03, 0x94, 0x06, 0x00, 0x01, 0x05, 0x00, 0x06, 0x00, 0x02, 0x09,
                                   0x00, 0x06, 0x00, 0x40, 0x0C, 0x00, 0x06, 0x00, 0x80, 0x12, 0x00, 0xCC};

// One exchange's record, as the console makes it, into a full record.
void Record(benchmark::State& state, const Request& request, const TrafficBytes& reply, bool csv) {
  TrafficLog traffic;
  for (std::size_t i = 0; i < TrafficLog::kDefaultCapacity; ++i) traffic.Add(TrafficRecord{});
  for (auto _ : state) {
    TrafficRecord record;
    record.time = TrafficTimeNow();
    record.operation = "PGM Set";
    record.request = request.frame;
    record.reply = reply;
    record.latencyMs = 3.1;
    record.wireMs = WireTimeMs(record.request.size() + record.reply.size());
    record.outcome = "Set Succeed.";
    record.meaning = ReplyMeaning(record.reply, request.replyLength);
    if (csv) benchmark::DoNotOptimize(TrafficCsvRow(record));
    traffic.Add(std::move(record));
  }
}

void BM_RecordSetPgm(benchmark::State& state) { Record(state, REQ_SET_CROSSPOINT(1, 5), kAck, false); }
void BM_RecordGetAll(benchmark::State& state) { Record(state, REQ_GET_CROSSPOINT(0), kFourEntries, false); }
void BM_RecordSetPgmWithCsvRow(benchmark::State& state) { Record(state, REQ_SET_CROSSPOINT(1, 5), kAck, true); }
void BM_RecordGetAllWithCsvRow(benchmark::State& state) {
  Record(state, REQ_GET_CROSSPOINT(0), kFourEntries, true);
}

BENCHMARK(BM_RecordSetPgm);
BENCHMARK(BM_RecordGetAll);
BENCHMARK(BM_RecordSetPgmWithCsvRow);
BENCHMARK(BM_RecordGetAllWithCsvRow);

}  // namespace

BENCHMARK_MAIN();
