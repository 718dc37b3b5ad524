/*
 * Opens and sets up a port through a SerialPlatform and moves bytes over it: plain or piecewise
 * writes, reads of a fixed count within a budget, and reads of what arrives by a deadline.
 * Transfers work on the handle that Open stores in m_hComm. Where a failure is recorded, LastError
 * is fetched right after the failing call, before another call can replace it; a later success
 * does not clear m_dwLastError.
 */
#include "serial/comm.h"

#include "platform/clock.h"

namespace {

// The fields both configurations set; every other setting stays as read.
void SetLineFields(LineSettings& settings, std::uint32_t baud) {
  settings.baudRate = baud;
  settings.binaryMode = true;
  settings.parityCheck = true;
  settings.dataBits = 8;
  settings.parity = LineParity::None;
  settings.stopBits = LineStopBits::One;
}

}  // namespace

// The platform must outlive this object, since the destructor may still close the port through it.
TAVO_WindowsComm::TAVO_WindowsComm(SerialPlatform& platform) : platform_(&platform) {}

TAVO_WindowsComm::~TAVO_WindowsComm() { Close(); }

void TAVO_WindowsComm::Close() {
  // Makes a repeated Close do nothing, so Open and the destructor can call it freely.
  if (m_hComm == kNoPort) return;
  platform_->Close(m_hComm);
  m_hComm = kNoPort;
}

// False means that the port did not open. A failed setup step is just noted in m_dwLastError, the
// last one winning, and the port stays open.
bool TAVO_WindowsComm::Open(const std::string& path) {
  // The old port goes first, so it is closed even when the new open fails.
  Close();
  m_hComm = platform_->OpenExclusive(path);
  if (m_hComm == kNoPort) {
    m_dwLastError = platform_->LastError();
    return false;
  }
  // What the device reports is not checked: the listed fields are set and
  // written back whatever the read gave.
  LineSettings settings;
  platform_->GetLineSettings(m_hComm, settings);
  SetLineFields(settings, COMM_OPEN_BAUD);
  if (!platform_->SetLineSettings(m_hComm, settings)) m_dwLastError = platform_->LastError();
  if (!platform_->SetQueueSizes(m_hComm, COMM_QUEUE_SIZE, COMM_QUEUE_SIZE)) m_dwLastError = platform_->LastError();
  if (!platform_->Purge(m_hComm, COMM_PURGE_ALL)) m_dwLastError = platform_->LastError();
  return true;
}

bool TAVO_WindowsComm::Purge() {
  if (platform_->Purge(m_hComm, COMM_PURGE_ALL)) return true;
  m_dwLastError = platform_->LastError();
  return false;
}

bool TAVO_WindowsComm::Write(const std::uint8_t* bytes, std::uint32_t count, std::uint32_t& written) {
  std::uint32_t waiting = 0;
  // Neither the count nor a failure of this call affects the write.
  platform_->ClearErrors(m_hComm, waiting);
  if (platform_->Write(m_hComm, bytes, count, written)) return true;
  m_dwLastError = platform_->LastError();
  return false;
}

// True means that all `count` bytes arrived. On a timeout the bytes that did arrive are in the
// buffer and lastReadCount_ tells how many.
bool TAVO_WindowsComm::Read(std::uint8_t* buffer, std::int32_t count) {
  lastReadCount_ = 0;
  if (buffer == nullptr || count <= 0) return false;
  const auto wanted = static_cast<std::uint32_t>(count);
  std::uint32_t& total = lastReadCount_;
  std::uint32_t counted = 0;
  do {
    // A failed status query counts nothing waiting; the poll still ends in a pause.
    std::uint32_t waiting = 0;
    if (!platform_->ClearErrors(m_hComm, waiting)) waiting = 0;
    // Never asks for more than is waiting: with 10 wanted, 4 read and 9 waiting, want is 6.
    const std::uint32_t want = wanted - total < waiting ? wanted - total : waiting;
    std::uint32_t got = 0;
    if (!platform_->Read(m_hComm, buffer + total, want, got)) {
      m_dwLastError = platform_->LastError();
    } else {
      total += got;
      if (total >= wanted) return true;
    }
    platform_->PollPause(m_hComm, READ_POLL_PAUSE_MS);
    // The budget adds up nominal pauses, not clock time: a pause that ends early counts in full,
    // time spent in the calls not at all.
    counted += READ_POLL_PAUSE_MS;
  } while (counted < READ_BUDGET_MS);
  return false;
}

// Reaching the deadline is no failure: the result is true even with got at 0. After a failed call,
// got still counts the bytes read before it.
bool TAVO_WindowsComm::ReadArriving(std::uint8_t* buffer, std::uint32_t max, std::uint32_t waitUs,
                                    std::uint32_t& got) {
  got = 0;
  if (buffer == nullptr) return false;
  const std::int64_t deadline = MonotonicUs() + waitUs;
  for (;;) {
    std::uint32_t waiting = 0;
    if (!platform_->ClearErrors(m_hComm, waiting)) {
      m_dwLastError = platform_->LastError();
      return false;
    }
    const std::uint32_t want = max - got < waiting ? max - got : waiting;
    std::uint32_t n = 0;
    if (want > 0 && !platform_->Read(m_hComm, buffer + got, want, n)) {
      m_dwLastError = platform_->LastError();
      return false;
    }
    got += n;
    // The pause below rounds up to whole milliseconds: 1 us left gives 1 ms, where plain division
    // would give 0 and a loop that spins.
    const std::int64_t left = deadline - MonotonicUs();
    if (got >= max || left <= 0) return true;
    // A pause ends early on input where the backend can tell.
    platform_->PollPause(m_hComm, static_cast<std::uint32_t>((left + 999) / 1000));
  }
}

bool WriteChunked(TAVO_WindowsComm& port, const std::uint8_t* bytes, std::uint32_t count) {
  SerialPlatform& platform = port.Platform();
  for (std::uint32_t offset = 0; offset < count; offset += WRITE_PIECE_SIZE) {
    // The last piece takes the rest: with a piece size of 8, 20 bytes would go as 8, 8 and 4.
    const std::uint32_t piece = offset + WRITE_PIECE_SIZE < count ? WRITE_PIECE_SIZE : count - offset;
    std::uint32_t waiting = 0;
    platform.ClearErrors(port.m_hComm, waiting);
    std::uint32_t written = 0;
    if (!platform.Write(port.m_hComm, bytes + offset, piece, written)) {
      port.m_dwLastError = platform.LastError();
      return false;
    }
    // Follows each piece written, the last included, so the line also gets a pause before the
    // caller's next step.
    platform.Sleep(WRITE_PIECE_PAUSE_MS);
  }
  return true;
}

// The result depends on SetLineSettings alone; a failed purge or event mask is recorded and the
// work goes on.
bool ApplyLineSettings(TAVO_WindowsComm& port) {
  SerialPlatform& platform = port.Platform();
  if (!platform.Purge(port.m_hComm, COMM_PURGE_ALL)) port.m_dwLastError = platform.LastError();
  if (!platform.SetEventMask(port.m_hComm, kEventRxChar)) port.m_dwLastError = platform.LastError();
  LineSettings settings;
  platform.GetLineSettings(port.m_hComm, settings);
  SetLineFields(settings, COMM_LINE_BAUD);
  if (platform.SetLineSettings(port.m_hComm, settings)) return true;
  port.m_dwLastError = platform.LastError();
  return false;
}
