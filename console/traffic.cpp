/*
 * Keeps the bounded list of traffic records, tells the observers about changes to it, and turns
 * records into words, CSV and tab-separated text. Add appends and trims from the front, AddLate
 * extends the newest record, and Clear empties the list; all three change the data first and
 * notify afterwards. first_ links positions to lasting sequence numbers, so it must move whenever
 * records leave the front. Both row formats draw on Fields, which settles the column order once.
 */
#include "console/traffic.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "platform/clock.h"
#include "protocol/decimal_text.h"
#include "protocol/frame.h"
#include "protocol/hex_text.h"
#include "protocol/reply_decoder.h"

namespace {

constexpr double kBitsPerByte = 10;  // start, 8 data, stop
constexpr double kBaud = 38400;

struct DestinationName {
  int index;  // in the report's data
  const char* name;
};
constexpr DestinationName kDestinations[] = {{0, "PGM"}, {1, "PST"}, {2, "Aux1"}, {3, "Aux2"}};
// Runs parallel to kDestinations: Locks uses one index for both, so their order must agree.
constexpr std::uint8_t kLockBits[] = {DEST_PGM, DEST_PST, DEST_AUX1, DEST_AUX2};

// Data of 3, 0, 0, 5 gives "PGM 3, Aux2 5"; four zeros give "no source".
std::string Crosspoints(const std::uint8_t* data) {
  std::string text;
  for (const DestinationName& d : kDestinations) {
    if (data[d.index] == 0) continue;  // not in the report
    if (!text.empty()) text += ", ";
    text += std::string(d.name) + " " + std::to_string(data[d.index]);
  }
  return text.empty() ? "no source" : text;
}

// With the PGM and Aux1 bits set the text is "locks: PGM, Aux1". Bits outside kLockBits are
// ignored.
std::string Locks(std::uint8_t bits) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    if ((bits & kLockBits[i]) == 0) continue;
    text += text.empty() ? "" : ", ";
    text += kDestinations[i].name;
  }
  return "locks: " + (text.empty() ? std::string("none") : text);
}

std::string Attach(const std::uint8_t* data) {
  return std::string("Aux1 ") + (data[0] ? "attached" : "not attached") + ", Aux2 " +
         (data[1] ? "attached" : "not attached");
}

// RFC 4180: quoted when it holds a comma, a quote or a line break; quotes
// doubled inside.
std::string CsvField(const std::string& field) {
  // "PGM 3" passes through bare, while "PGM 3, PST 4" needs quotes because of the comma
  // Crosspoints puts in.
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string quoted = "\"";
  for (char c : field) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

// The order and number of entries must match TrafficCsvHeader. A negative latency, meaning no
// exchange took place, becomes an empty field rather than a number.
std::vector<std::string> Fields(const TrafficRecord& r) {
  return {r.time,
          r.operation,
          HexString(r.request),
          HexString(r.reply),
          r.latencyMs < 0 ? std::string() : FixedDecimal(r.latencyMs, 1),
          FixedDecimal(r.wireMs, 1),
          r.failed ? "FAIL" : "ok",
          r.outcome,
          r.meaning,
          HexString(r.late)};
}

}  // namespace

std::string TrafficTimeNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // time_t holds whole seconds, so the milliseconds come from the same clock reading. A second
  // reading could fall in the next second and pair the wrong parts.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  char text[48] = "";
  // If the local time can't be had, the result is an empty string.
  if (LocalTime(seconds, local)) {
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(text, sizeof text, "%s.%03d", date, static_cast<int>(ms));
  }
  return text;
}

// For example, 96 bytes are 960 bits, which take 25 ms.
double WireTimeMs(std::size_t bytes) { return static_cast<double>(bytes) * kBitsPerByte * 1000.0 / kBaud; }

std::string ReplyMeaning(const TrafficBytes& reply, std::size_t expected) {
  if (reply.empty()) return "no reply";
  // The single-byte answers are tested before the length. Otherwise a refusal of a request that
  // expected 8 bytes would read "short: 1 of 8 bytes".
  if (reply.size() == 1 && reply[0] == ACK_BYTE) return "accepted";
  if (reply.size() == 1 && reply[0] == NAK_BYTE) return "refused";
  if (reply.size() < expected) {
    return "short: " + std::to_string(reply.size()) + " of " + std::to_string(expected) + " bytes";
  }
  ReplyInfo info{REPLY_NONE, {}};
  DecodeReply(static_cast<std::uint32_t>(reply.size()), reply.data(), &info);
  switch (info.kind) {
    case REPLY_CROSSPOINT: return Crosspoints(info.data);
    case REPLY_DEST_LOCK: return Locks(info.data[0]);
    case REPLY_BYPASS: return info.data[0] ? "bypass on" : "bypass off";
    case REPLY_AUX_ATTACH: return Attach(info.data);
    default: return "not a reply: " + HexString(reply);
  }
}

// With a capacity of 2, a third record pushes out number 0: first_ and dropped_ become 1, and the
// new record is number 2. Observers hear of the new record once the old one is gone, then of the
// drop.
void TrafficLog::Add(TrafficRecord record) {
  records_.push_back(std::move(record));
  bool dropped = false;
  while (records_.size() > capacity_) {
    records_.pop_front();
    ++dropped_;
    ++first_;
    dropped = true;
  }
  for (TrafficObserver* o : observers_) o->OnTrafficRecord(records_.back());
  if (dropped) {
    for (TrafficObserver* o : observers_) o->OnTrafficChanged();
  }
}

// Can be called repeatedly for one record: the bytes accumulate in late, while observers get the
// new ones separately.
void TrafficLog::AddLate(const TrafficBytes& bytes) {
  if (records_.empty() || bytes.empty()) return;
  TrafficRecord& last = records_.back();
  last.late.insert(last.late.end(), bytes.begin(), bytes.end());
  for (TrafficObserver* o : observers_) o->OnTrafficLate(last, bytes);
}

void TrafficLog::Clear() {
  // Must come before the records are cleared, while their count is still known. With first_ at 5
  // and three records, the next one gets number 8.
  first_ += records_.size();
  records_.clear();
  dropped_ = 0;
  for (TrafficObserver* o : observers_) o->OnTrafficChanged();
}

std::optional<std::size_t> TrafficLog::IndexOf(std::uint64_t sequence) const {
  // The first test guards the unsigned subtraction, which would wrap for a number below first_.
  // With first_ 5 and three records, 6 gives index 1 and 8 gives none.
  if (sequence < first_ || sequence - first_ >= records_.size()) return std::nullopt;
  return static_cast<std::size_t>(sequence - first_);
}

// The log holds plain pointers, so an observer must be removed before it is destroyed. Removing
// one that was never added does nothing.
void TrafficLog::RemoveObserver(TrafficObserver* observer) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

std::string TrafficCsvHeader() {
  return "time,operation,request,reply,latency ms,wire ms,result,outcome,meaning,late\r\n";
}

std::string TrafficCsvRow(const TrafficRecord& record) {
  const std::vector<std::string> fields = Fields(record);
  std::string row;
  // Each field is quoted before it is joined, so the separating commas stay outside the quotes.
  for (std::size_t i = 0; i < fields.size(); ++i) row += (i > 0 ? "," : "") + CsvField(fields[i]);
  return row + "\r\n";
}

// Fields go in without quoting, and the caller adds the line end.
std::string TrafficTextRow(const TrafficRecord& record) {
  const std::vector<std::string> fields = Fields(record);
  std::string row;
  for (std::size_t i = 0; i < fields.size(); ++i) row += (i > 0 ? "\t" : "") + fields[i];
  return row;
}

std::string TrafficCsvForSpreadsheet(const TrafficLog& traffic) {
  // The mark appears once, ahead of the header; an empty log still gives both.
  std::string csv = "\xEF\xBB\xBF" + TrafficCsvHeader();
  for (const TrafficRecord& r : traffic.Records()) csv += TrafficCsvRow(r);
  return csv;
}
