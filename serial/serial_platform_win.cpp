#include "serial/serial_platform_win.h"

#include "platform/win_text.h"

namespace {

HANDLE Handle(PortHandle h) { return reinterpret_cast<HANDLE>(h); }

constexpr BYTE kParities[] = {NOPARITY, ODDPARITY, EVENPARITY};
constexpr BYTE kStopBits[] = {ONESTOPBIT, ONE5STOPBITS, TWOSTOPBITS};

}  // namespace

std::wstring Win32DevicePath(const std::string& device) {
  // A bare name is a device of the system's device namespace, where COM10
  // and above are found only as \\.\COM10.
  const bool bare = device.find_first_of("\\/:") == std::string::npos;
  return Utf8ToWide(bare ? "\\\\.\\" + device : device);
}

bool Win32SerialPlatform::Fail() {
  lastError_ = api_.getLastError();
  return false;
}

PortHandle Win32SerialPlatform::OpenExclusive(const std::string& path) {
  const std::wstring device = Win32DevicePath(path);  // as given: names are resolved before
  // Read and write, no sharing with any other opener, an existing device,
  // synchronous I/O.
  const HANDLE h = api_.createFile(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    Fail();
    return kNoPort;
  }
  // A read returns at once with what is queued (interval MAXDWORD, totals
  // 0). With every read time-out 0 a ReadFile waits for each byte asked,
  // so a driver that counted bytes it then lost (an unplugged adapter)
  // would block the read for ever, and Ctrl+C cannot end a synchronous
  // ReadFile; the port polls and pauses itself. A write that the line does
  // not take within the budget ends, rather than hanging on flow control
  // that never lets it go.
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.ReadTotalTimeoutMultiplier = 0;
  timeouts.ReadTotalTimeoutConstant = 0;
  timeouts.WriteTotalTimeoutConstant = WRITE_BUDGET_MS;
  if (!api_.setCommTimeouts(h, &timeouts)) {
    Fail();
    api_.closeHandle(h);
    return kNoPort;
  }
  return reinterpret_cast<PortHandle>(h);
}

bool Win32SerialPlatform::GetLineSettings(PortHandle h, LineSettings& settings) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  const bool ok = api_.getCommState(Handle(h), &dcb) != FALSE;
  read_[h] = dcb;  // what the settings start from, read or not
  if (!ok) return Fail();
  settings.baudRate = dcb.BaudRate;
  settings.binaryMode = dcb.fBinary != 0;
  settings.parityCheck = dcb.fParity != 0;
  settings.dataBits = dcb.ByteSize;
  settings.parity = dcb.Parity == ODDPARITY ? LineParity::Odd : dcb.Parity == EVENPARITY ? LineParity::Even
                                                                                          : LineParity::None;
  settings.stopBits = dcb.StopBits == TWOSTOPBITS    ? LineStopBits::Two
                      : dcb.StopBits == ONE5STOPBITS ? LineStopBits::OneAndHalf
                                                     : LineStopBits::One;
  return true;
}

bool Win32SerialPlatform::SetLineSettings(PortHandle h, const LineSettings& settings) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (const auto it = read_.find(h); it != read_.end()) dcb = it->second;
  dcb.BaudRate = settings.baudRate;
  dcb.fBinary = settings.binaryMode ? 1 : 0;
  dcb.fParity = settings.parityCheck ? 1 : 0;
  dcb.ByteSize = settings.dataBits;
  dcb.Parity = kParities[static_cast<int>(settings.parity)];
  dcb.StopBits = kStopBits[static_cast<int>(settings.stopBits)];
  if (api_.setCommState(Handle(h), &dcb) == FALSE) return Fail();
  return true;
}

bool Win32SerialPlatform::SetQueueSizes(PortHandle h, std::uint32_t input, std::uint32_t output) {
  return api_.setupComm(Handle(h), input, output) != FALSE || Fail();
}

bool Win32SerialPlatform::SetEventMask(PortHandle h, std::uint32_t mask) {
  return api_.setCommMask(Handle(h), mask) != FALSE || Fail();
}

bool Win32SerialPlatform::Purge(PortHandle h, std::uint32_t flags) {
  // The layer's purge flags are the system's own values.
  return api_.purgeComm(Handle(h), flags) != FALSE || Fail();
}

bool Win32SerialPlatform::ClearErrors(PortHandle h, std::uint32_t& bytesWaiting) {
  // A failed call leaves the status as it was: start each poll from zero, or
  // a stale count would have ReadFile wait for bytes that never come.
  DWORD errors = 0;
  COMSTAT status{};
  bytesWaiting = 0;
  if (api_.clearCommError(Handle(h), &errors, &status) == FALSE) return Fail();
  bytesWaiting = status.cbInQue;
  return true;
}

bool Win32SerialPlatform::Read(PortHandle h, std::uint8_t* buffer, std::uint32_t want, std::uint32_t& got) {
  std::uint8_t none = 0;
  DWORD n = 0;
  const BOOL ok = api_.readFile(Handle(h), buffer != nullptr ? buffer : &none, want, &n, nullptr);
  got = n;
  return ok != FALSE || Fail();
}

bool Win32SerialPlatform::Write(PortHandle h, const std::uint8_t* bytes, std::uint32_t count,
                                std::uint32_t& written) {
  DWORD n = 0;
  const BOOL ok = api_.writeFile(Handle(h), bytes, count, &n, nullptr);
  written = n;
  if (!ok) return Fail();
  if (n < count) {  // the write time-out ran out
    lastError_ = ERROR_TIMEOUT;
    return false;
  }
  return true;
}

void Win32SerialPlatform::Close(PortHandle h) {
  api_.closeHandle(Handle(h));
  read_.erase(h);
}
