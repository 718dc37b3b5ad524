/*
 * Plays the serial port from memory, with `pauses` as its only clock. Bytes reach `input` from
 * Arrive's schedule or from the responder inside Write, and leave it through Read or Purge. The
 * calls that take a handle and can fail first check it against the one open handle, then the
 * matching fail switch, so a scripted failure leaves the line settings, `input` and `writes` as
 * they were.
 */
#include "tests/support/fakes/fake_serial_platform.h"

#include <algorithm>

#include "protocol/hex_text.h"

namespace {

constexpr std::uint32_t kNoSuchDevice = 2;  // the code of a missing device
constexpr std::uint32_t kBadHandle = 6;
constexpr std::uint32_t kAccessDenied = 5;

bool Contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

}  // namespace

// The due time is absolute: with `pauses` at 3 and `afterPauses` 2, the bytes come in during the
// PollPause that makes it 5.
void FakeSerialPlatform::Arrive(std::uint32_t afterPauses, const Bytes& bytes) {
  scheduled_.emplace(static_cast<std::uint32_t>(pauses) + afterPauses, bytes);
  DeliverDue();
}

void FakeSerialPlatform::DeliverDue() {
  // The multimap is sorted by due pause and keeps insertion order for equal keys, so runs due
  // together arrive in the order they were scheduled.
  while (!scheduled_.empty() && scheduled_.begin()->first <= static_cast<std::uint32_t>(pauses)) {
    const Bytes& b = scheduled_.begin()->second;
    input.insert(input.end(), b.begin(), b.end());
    // Erased only after the copy, because `b` refers into this entry.
    scheduled_.erase(scheduled_.begin());
  }
}

bool FakeSerialPlatform::Fail() {
  lastError_ = errorCode;
  return false;
}

PortHandle FakeSerialPlatform::OpenExclusive(const std::string& path) {
  calls.push_back("open " + path);
  if (!devices.empty() && !Contains(devices, path)) {
    lastError_ = kNoSuchDevice;
    return kNoPort;
  }
  // One port at a time: a second open is denied until Close, even for another path.
  if (Contains(busy, path) || openHandle != kNoPort) {
    lastError_ = kAccessDenied;
    return kNoPort;
  }
  opened.push_back(path);
  // Numbers are not reused, so a handle kept from before a Close fails IsOpen after a reopen.
  openHandle = nextHandle_++;
  return openHandle;
}

bool FakeSerialPlatform::GetLineSettings(PortHandle h, LineSettings& settings) {
  calls.push_back("get-line");
  if (!IsOpen(h) || failGetLineSettings) return Fail();
  settings = line;
  return true;
}

bool FakeSerialPlatform::SetLineSettings(PortHandle h, const LineSettings& settings) {
  calls.push_back("set-line " + std::to_string(settings.baudRate));
  if (!IsOpen(h) || failSetLineSettings) return Fail();
  line = settings;
  return true;
}

bool FakeSerialPlatform::SetQueueSizes(PortHandle h, std::uint32_t in, std::uint32_t out) {
  calls.push_back("queues " + std::to_string(in) + " " + std::to_string(out));
  if (!IsOpen(h) || failQueueSizes) return Fail();
  return true;
}

bool FakeSerialPlatform::SetEventMask(PortHandle h, std::uint32_t mask) {
  calls.push_back("mask " + std::to_string(mask));
  if (!IsOpen(h) || failEventMask) return Fail();
  return true;
}

bool FakeSerialPlatform::Purge(PortHandle h, std::uint32_t flags) {
  calls.push_back("purge " + std::to_string(flags));
  if (!IsOpen(h) || failPurge) return Fail();
  // Drops waiting bytes whatever the flags; runs still scheduled arrive later all the same.
  input.clear();
  return true;
}

bool FakeSerialPlatform::ClearErrors(PortHandle h, std::uint32_t& bytesWaiting) {
  ++polls;
  bytesWaiting = 0;
  if (!IsOpen(h) || failClearErrors) return Fail();
  bytesWaiting = static_cast<std::uint32_t>(input.size());
  return true;
}

bool FakeSerialPlatform::Read(PortHandle h, std::uint8_t* buffer, std::uint32_t want, std::uint32_t& got) {
  got = 0;
  ++reads;
  if (!IsOpen(h)) {
    lastError_ = kBadHandle;
    return false;
  }
  if (failReads) return Fail();
  // Never waits: with 3 bytes there and 8 wanted, `got` is 3, and an empty queue still succeeds
  // with 0.
  while (got < want && !input.empty()) {
    buffer[got++] = input.front();
    input.pop_front();
  }
  return true;
}

bool FakeSerialPlatform::Write(PortHandle h, const std::uint8_t* bytes, std::uint32_t count,
                               std::uint32_t& written) {
  // Counts failed attempts too, and starts at 1, so a `failWriteCall` of 0 matches none.
  ++writeCalls_;
  calls.push_back("write " + std::to_string(count));
  if (!IsOpen(h)) {
    lastError_ = kBadHandle;
    return false;
  }
  if (failAllWrites || writeCalls_ == failWriteCall) return Fail();
  Bytes run(bytes, bytes + count);
  writes.push_back(run);
  written = count;
  if (responder) {
    const Bytes reply = responder(run);
    input.insert(input.end(), reply.begin(), reply.end());
  }
  return true;
}

void FakeSerialPlatform::Sleep(std::uint32_t ms) { calls.push_back("sleep " + std::to_string(ms)); }

void FakeSerialPlatform::PollPause(PortHandle, std::uint32_t ms) {
  // Counted before delivery, so bytes due at this pause are there for the next poll.
  ++pauses;
  pausedMs += ms;
  DeliverDue();
}

void FakeSerialPlatform::Close(PortHandle h) {
  calls.push_back("close");
  if (IsOpen(h)) openHandle = kNoPort;
}

std::string FakeSerialPlatform::Joined(const std::vector<Bytes>& runs) const {
  Bytes all;
  for (const auto& r : runs) all.insert(all.end(), r.begin(), r.end());
  return HexString(all);
}
