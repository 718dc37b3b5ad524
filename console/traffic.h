// The record of the line's traffic: one entry per exchange (what went out,
// what came back, when, how long it took, what the operator was told and
// what the reply meant), and one for each opening and closing of the port.
// The console core makes it; views observe it. Bounded: the oldest entries
// go first, and the record says how many went.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

using TrafficBytes = std::vector<std::uint8_t>;

struct TrafficRecord {
  std::string time;       // local time the request went out: "2026-12-16 10:52:01.123"
  std::string operation;  // the button: "PGM Set", "Open Com"
  TrafficBytes request;   // everything written
  TrafficBytes reply;     // everything read, also when short, late or wrong
  double latencyMs = -1;  // first byte written to last byte read, to the µs; -1 without an exchange
  double wireMs = 0;      // request and reply at 38400 8N1
  std::string outcome;    // the message the operator saw
  std::string meaning;    // what the reply says: "PGM 3", "bypass on", "no reply"
  bool failed = false;    // refused, failed, or no reply the console knows
  // Bytes that came after the reply was taken: found by a wait for them, or
  // thrown away by the next exchange's purge.
  TrafficBytes late;
};

// The local time now, to the millisecond: "2026-12-16 10:52:01.123".
std::string TrafficTimeNow();

// The time the bytes take on a line of 38400 baud, 8N1 (10 bits a byte).
double WireTimeMs(std::size_t bytes);

// What `reply` says, in an engineer's words, for a request that expected
// `expected` bytes.
std::string ReplyMeaning(const TrafficBytes& reply, std::size_t expected);

class TrafficObserver {
 public:
  virtual ~TrafficObserver() = default;
  virtual void OnTrafficRecord(const TrafficRecord& record) = 0;
  // The record was cleared, or its oldest entries dropped.
  virtual void OnTrafficChanged() {}
  // `bytes` came after the newest record's reply and were added to its
  // `late` (now in `record`).
  virtual void OnTrafficLate(const TrafficRecord& /*record*/, const TrafficBytes& /*bytes*/) {}
};

class TrafficLog {
 public:
  static constexpr std::size_t kDefaultCapacity = 10000;
  explicit TrafficLog(std::size_t capacity = kDefaultCapacity) : capacity_(capacity) {}

  void Add(TrafficRecord record);
  // Adds bytes that came after the newest record's reply to it; nothing
  // when there is no record.
  void AddLate(const TrafficBytes& bytes);
  void Clear();
  const std::deque<TrafficRecord>& Records() const { return records_; }
  // How many of the oldest records were dropped to keep within the bound.
  std::size_t Dropped() const { return dropped_; }
  // Each record's number in the session, which stays with it while older
  // records go and is never given again, after Clear() neither: a view keeps
  // its selection and its place on records by it, not by row.
  std::uint64_t Sequence(std::size_t index) const { return first_ + index; }
  // Where the record of that number is now; none once it has gone.
  std::optional<std::size_t> IndexOf(std::uint64_t sequence) const;

  // Observers are told of each record as it is added; not owned.
  void AddObserver(TrafficObserver* observer) { observers_.push_back(observer); }
  void RemoveObserver(TrafficObserver* observer);

 private:
  std::size_t capacity_;
  std::deque<TrafficRecord> records_;
  std::size_t dropped_ = 0;
  std::uint64_t first_ = 0;  // the oldest record's sequence number
  std::vector<TrafficObserver*> observers_;
};

// The CSV the window saves and `m2100ctl --traffic-csv` writes: UTF-8, a
// header row, RFC 4180 quoting, CR LF line ends, bytes as "02 87 01 ...".
std::string TrafficCsvHeader();
std::string TrafficCsvRow(const TrafficRecord& record);
// The CSV file the windows save, for a spreadsheet: a UTF-8 byte-order mark
// first, without which spreadsheets read the Chinese messages in the
// system's code page; then the header and every record. (`--traffic-csv`
// is for scripts and writes no mark.)
std::string TrafficCsvForSpreadsheet(const TrafficLog& traffic);

// One record as a line of tab-separated fields, in the CSV's order: what
// the window copies and `m2100ctl --traffic` prints.
std::string TrafficTextRow(const TrafficRecord& record);
