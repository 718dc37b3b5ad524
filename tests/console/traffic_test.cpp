// The record of the line's traffic, made by the console core on the fake
// port: one record per exchange and per opening and closing, what each
// holds for every way an exchange ends, the bound, and the CSV.
#include "console/traffic.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "console/console.h"
#include "ports/device_name.h"
#include "protocol/decimal_text.h"
#include "tests/support/decimal_comma_locale.h"
#include "tests/support/fake_view.h"
#include "tests/support/fakes/fake_serial_platform.h"
#include "tests/support/fakes/frame_answers.h"
#include "tests/support/hex.h"
#include "tests/support/memory_log.h"
#include "protocol/hex_text.h"

namespace {

struct RecordCase {
  const char* name;
  const char* operation;  // the client's name for it
  const char* reply;      // hex, arriving once the request is written; "" for none
  const char* label;
  const char* request;
  const char* replyRead;
  const char* outcome;
  const char* meaning;
  bool failed;
};

void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

class TrafficRecordTest : public testing::TestWithParam<RecordCase> {
 protected:
  void SetUp() override {
    ASSERT_EQ(console.OpenCom("\\\\.\\COM1"), Outcome::PortOpened);
    console.Traffic().Clear();
  }
  void Answer(const Bytes& reply) { AnswerFramesWith(fake, reply); }

  FakeSerialPlatform fake;
  FakeView view;
  MemoryLog log;
  Console console{view, fake, &log};
};

TEST_P(TrafficRecordTest, HoldsWhatWentOutCameBackAndWhatItMeant) {
  const RecordCase& c = GetParam();
  Answer(Hex(c.reply));
  console.Run(*FindOperation(c.operation));
  ASSERT_EQ(console.Traffic().Records().size(), 1u);
  const TrafficRecord& r = console.Traffic().Records().front();
  EXPECT_EQ(r.operation, c.label);
  EXPECT_EQ(r.request, Hex(c.request));
  EXPECT_EQ(r.reply, Hex(c.replyRead));
  EXPECT_EQ(r.outcome, c.outcome);
  EXPECT_EQ(r.meaning, c.meaning);
  EXPECT_EQ(r.failed, c.failed);
  EXPECT_GE(r.latencyMs, 0.0);
  EXPECT_DOUBLE_EQ(r.wireMs, (r.request.size() + r.reply.size()) * 10 * 1000.0 / 38400);
  EXPECT_EQ(r.time.size(), 23u) << r.time;  // "YYYY-MM-DD HH:MM:SS.mmm"
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, TrafficRecordTest,
    testing::Values(
        RecordCase{"Accepted", "tx-start", "04", "TX_START", "02 84 01 82 02 01 F6", "04", "Set Succeed.", "accepted",
                   false},
        RecordCase{"Refused", "tx-start", "05", "TX_START", "02 84 01 82 02 01 F6", "05", "Set Error.", "refused", true},
        RecordCase{"Crosspoints", "get-pgm", "02 87 03 85 06 00 01 03 00 E7", "PGM Get", "02 85 02 83 06 00 01 EF",
                   "02 87 03 85 06 00 01 03 00 E7", "Get Crosspoint Info Succeed.", "PGM 3", false},
        RecordCase{"Locks", "get-dest-locks", "02 84 03 82 52 81 24", "Dest Lock Get ALL", "02 83 02 81 52 A8",
                   "02 84 03 82 52 81 24", "Get Dest Lock Info Succeed.", "locks: PGM, Aux2", false},
        RecordCase{"BypassOn", "get-bypass", "02 85 03 83 51 01 00 A3", "Bypass Get", "02 83 02 81 51 A9",
                   "02 85 03 83 51 01 00 A3", "Get Bypass Info Succeed.", "bypass on", false},
        RecordCase{"Attach", "get-aux-attach", "02 85 03 83 53 01 00 A1", "ATT Mode Get", "02 83 02 81 53 A7",
                   "02 85 03 83 53 01 00 A1", "Get Aux Att Info Succeed.", "Aux1 attached, Aux2 not attached",
                   false},
        RecordCase{"NoReply", "get-bypass", "", "Bypass Get", "02 83 02 81 51 A9", "", "读取数据失败！", "no reply",
                   true},
        RecordCase{"Short", "get-bypass", "02 85 03", "Bypass Get", "02 83 02 81 51 A9", "02 85 03", "读取数据失败！",
                   "short: 3 of 8 bytes", true},
        RecordCase{"WrongBytes", "get-bypass", "02 85 03 83 51 01 00 A2", "Bypass Get", "02 83 02 81 51 A9",
                   "02 85 03 83 51 01 00 A2", "从串口接收到的数据错误！",
                   "not a reply: 02 85 03 83 51 01 00 A2", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TrafficRecordTest, AFailedWriteIsRecordedAsNotWritten) {
  fake.failAllWrites = true;
  console.Run(*FindOperation("get-all"));
  ASSERT_EQ(console.Traffic().Records().size(), 1u);
  const TrafficRecord& r = console.Traffic().Records().front();
  EXPECT_EQ(r.outcome, "往串口写数据失败！");
  EXPECT_EQ(r.meaning, "not written");
  EXPECT_TRUE(r.reply.empty());
  EXPECT_TRUE(r.failed);
}

// The line hangs up after the request went out: every read fails, and the
// record says no reply came.
TEST_F(TrafficRecordTest, AHangUpAfterTheRequestIsRecordedAsNoReply) {
  fake.failReads = true;
  Answer(Hex("04"));
  console.Run(*FindOperation("tx-start"));
  ASSERT_EQ(console.Traffic().Records().size(), 1u);
  const TrafficRecord& r = console.Traffic().Records().front();
  EXPECT_EQ(r.request, Hex("02 84 01 82 02 01 F6"));
  EXPECT_EQ(r.outcome, "读取数据失败！");
  EXPECT_EQ(r.meaning, "no reply");
  EXPECT_TRUE(r.failed);
}

// Opening, closing and a failed open with its reason are records too.
TEST(TrafficPortSteps, OpenCloseAndAFailedOpenAreRecorded) {
  FakeSerialPlatform fake;
  fake.devices = {"\\\\.\\COM1"};
  FakeView view;
  MemoryLog log;
  Console console(view, fake, &log);
  console.OpenCom("\\\\.\\COM7");
  console.OpenCom("\\\\.\\COM1");
  console.OnCloseCom();
  const auto& records = console.Traffic().Records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].operation, "Open Com");
  EXPECT_EQ(records[0].outcome, "打开串口失败!");
  EXPECT_TRUE(records[0].failed);
  // The device each name leads to, as the console's own lines name it.
  EXPECT_EQ(records[0].meaning.rfind(ResolveDeviceName("\\\\.\\COM7") + ": ", 0), 0u) << records[0].meaning;
  EXPECT_EQ(records[1].outcome, "打开串口成功！");
  EXPECT_EQ(records[1].meaning, "opened " + ResolveDeviceName("\\\\.\\COM1"));
  EXPECT_FALSE(records[1].failed);
  EXPECT_EQ(records[2].operation, "Close Com");
  EXPECT_EQ(records[2].outcome, "COM already Closed!");
  EXPECT_LT(records[2].latencyMs, 0.0);  // no exchange
}

TEST(TrafficBound, KeepsTheNewestAndCountsWhatWasDropped) {
  TrafficLog traffic(3);
  for (int i = 0; i < 5; ++i) {
    TrafficRecord r;
    r.operation = std::to_string(i);
    traffic.Add(r);
  }
  ASSERT_EQ(traffic.Records().size(), 3u);
  EXPECT_EQ(traffic.Records().front().operation, "2");
  EXPECT_EQ(traffic.Records().back().operation, "4");
  EXPECT_EQ(traffic.Dropped(), 2u);
  traffic.Clear();
  EXPECT_TRUE(traffic.Records().empty());
  EXPECT_EQ(traffic.Dropped(), 0u);
}

// A view keeps its selection and place by a record's sequence number: it
// stays with the record while older ones are dropped, and is never given
// again, after a Clear neither.
TEST(TrafficBound, EachRecordKeepsItsSequenceNumber) {
  TrafficLog traffic(3);
  const auto add = [&traffic](const char* name) {
    TrafficRecord r;
    r.operation = name;
    traffic.Add(r);
  };
  for (const char* name : {"a", "b", "c"}) add(name);
  EXPECT_EQ(traffic.Sequence(0), 0u);
  EXPECT_EQ(traffic.IndexOf(1), std::optional<std::size_t>(1));
  add("d");
  add("e");  // "a" and "b" dropped
  EXPECT_EQ(traffic.Sequence(0), 2u);
  EXPECT_EQ(traffic.Records()[*traffic.IndexOf(2)].operation, "c");
  EXPECT_EQ(traffic.Records()[*traffic.IndexOf(4)].operation, "e");
  EXPECT_EQ(traffic.IndexOf(1), std::nullopt);  // dropped
  EXPECT_EQ(traffic.IndexOf(5), std::nullopt);  // not yet there
  traffic.Clear();
  add("f");
  EXPECT_EQ(traffic.Sequence(0), 5u);
  EXPECT_EQ(traffic.IndexOf(2), std::nullopt);  // cleared: the number is not the new record's
  EXPECT_EQ(traffic.Records()[*traffic.IndexOf(5)].operation, "f");
}

// Against a file written by hand: a field with a comma, one with a quote, a
// Chinese message, an empty reply and a record with no exchange.
TEST(TrafficCsv, IsUtf8WithAHeaderAndRfc4180Quoting) {
  TrafficRecord set;
  set.time = "2026-12-16 10:52:01.123";
  set.operation = "PGM Set";
  set.request = Hex("02 87 01 85 06 00 01 05 00 E7");
  set.reply = Hex("04");
  set.latencyMs = 3.14;
  set.wireMs = WireTimeMs(11);
  set.outcome = "Set Succeed.";
  set.meaning = "accepted";
  TrafficRecord silent = set;
  silent.operation = "Bypass Get";
  silent.request = Hex("02 83 02 81 51 A9");
  silent.reply = {};
  silent.latencyMs = 5012.0;
  silent.wireMs = WireTimeMs(6);
  silent.outcome = "读取数据失败！";
  silent.meaning = "no reply, \"silent\"";
  silent.failed = true;
  set.late = Hex("FF FE");
  TrafficRecord open;
  open.time = "2026-12-16 10:52:00.001";
  open.operation = "Open Com";
  open.outcome = "打开串口成功！";
  open.meaning = "opened /dev/ttyUSB0, 38400 8N1";
  const std::string csv = TrafficCsvHeader() + TrafficCsvRow(open) + TrafficCsvRow(set) + TrafficCsvRow(silent);
  EXPECT_EQ(csv,
            "time,operation,request,reply,latency ms,wire ms,result,outcome,meaning,late\r\n"
            "2026-12-16 10:52:00.001,Open Com,,,,0.0,ok,打开串口成功！,\"opened /dev/ttyUSB0, 38400 8N1\",\r\n"
            "2026-12-16 10:52:01.123,PGM Set,02 87 01 85 06 00 01 05 00 E7,04,3.1,2.9,ok,Set Succeed.,accepted,FF FE\r\n"
            "2026-12-16 10:52:01.123,Bypass Get,02 83 02 81 51 A9,,5012.0,1.6,FAIL,读取数据失败！,"
            "\"no reply, \"\"silent\"\"\",\r\n");
  EXPECT_EQ(TrafficTextRow(set),
            "2026-12-16 10:52:01.123\tPGM Set\t02 87 01 85 06 00 01 05 00 E7\t04\t3.1\t2.9\tok\tSet Succeed.\taccepted\t"
            "FF FE");
}

// Bytes behind a reply that nobody waited for are found by the next
// exchange before it empties the line, and kept with the exchange they
// followed; the next one's record is its own.
TEST(TrafficLate, BytesTheNextExchangeFindsAreKeptWithTheOneBefore) {
  FakeSerialPlatform fake;
  FakeView view;
  MemoryLog log;
  Console console{view, fake, &log};
  ASSERT_EQ(console.OpenCom("\\\\.\\COM1"), Outcome::PortOpened);
  struct Seen : TrafficObserver {
    void OnTrafficRecord(const TrafficRecord&) override {}
    void OnTrafficLate(const TrafficRecord& record, const TrafficBytes& bytes) override {
      told += record.operation + ": " + HexString(bytes) + ";";
    }
    std::string told;
  } seen;
  console.Traffic().AddObserver(&seen);
  // The bypass report, and two stray bytes behind it.
  AnswerFramesWith(fake, Hex("02 85 03 83 51 01 00 A3 FF FE"));
  console.Run(*FindOperation("get-bypass"));
  AnswerFramesWith(fake, Hex("04"));
  console.Run(*FindOperation("set-pgm-lock"));
  const auto& records = console.Traffic().Records();
  ASSERT_EQ(records.size(), 3u);  // Open Com and the two exchanges
  EXPECT_EQ(records[1].late, Hex("FF FE"));
  EXPECT_EQ(records[1].meaning, "bypass on");
  EXPECT_TRUE(records[2].late.empty());
  EXPECT_EQ(seen.told, "Bypass Get: FF FE;");
  console.Traffic().RemoveObserver(&seen);
}

// A window toolkit sets the process locale from the environment; the CSV
// and the rows keep a decimal point, as the client writes them, whatever
// the locale's separator is.
TEST(TrafficCsv, NumbersKeepADecimalPointUnderAGermanLocale) {
  TrafficRecord set;
  set.operation = "PGM Set";
  set.latencyMs = 2.94;
  set.wireMs = WireTimeMs(11);  // 2.86
  const DecimalCommaLocale german;
  if (!german.Active()) GTEST_SKIP() << "no German locale here (Debian package locales-all)";
  char text[16];
  std::snprintf(text, sizeof text, "%.1f", 2.9);
  ASSERT_STREQ(text, "2,9");  // the locale is in force
  EXPECT_EQ(TrafficCsvRow(set), ",PGM Set,,,2.9,2.9,ok,,,\r\n");
  EXPECT_EQ(TrafficTextRow(set), "\tPGM Set\t\t\t2.9\t2.9\tok\t\t\t");
}

struct DecimalCase {
  double value;
  int decimals;
  const char* text;
};

TEST(FixedDecimal, RoundsAndKeepsAPointUnderAGermanLocale) {
  const DecimalCommaLocale german;
  if (!german.Active()) GTEST_SKIP() << "no German locale here (Debian package locales-all)";
  for (const DecimalCase& c : {DecimalCase{2.864583, 1, "2.9"}, DecimalCase{5012, 1, "5012.0"},
                               DecimalCase{84.8249, 2, "84.82"}, DecimalCase{50, 0, "50"},
                               DecimalCase{0.0004, 3, "0.000"}, DecimalCase{-1.25, 1, "-1.2"}}) {
    EXPECT_EQ(FixedDecimal(c.value, c.decimals), c.text) << c.value;
  }
}

// The windows save for a spreadsheet: a UTF-8 byte-order mark, so that it
// reads the Chinese messages as UTF-8, then the same CSV the client writes.
TEST(TrafficCsv, TheSpreadsheetFileStartsWithAByteOrderMark) {
  TrafficLog traffic;
  TrafficRecord open;
  open.operation = "Open Com";
  open.outcome = "打开串口成功！";
  traffic.Add(open);
  EXPECT_EQ(TrafficCsvForSpreadsheet(traffic), "\xEF\xBB\xBF" + TrafficCsvHeader() + TrafficCsvRow(open));
}

}  // namespace
