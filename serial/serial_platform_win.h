// The Win32 backend: the serial communications API, one call for each of the
// port's steps. The calls go through a table so that tests can stand in for
// the system and see the arguments.
#pragma once

#include <windows.h>

#include <map>

#include "serial/serial_platform.h"

struct Win32CommApi {
  decltype(&::CreateFileW) createFile = ::CreateFileW;
  decltype(&::GetCommState) getCommState = ::GetCommState;
  decltype(&::SetCommState) setCommState = ::SetCommState;
  decltype(&::SetupComm) setupComm = ::SetupComm;
  decltype(&::SetCommMask) setCommMask = ::SetCommMask;
  decltype(&::PurgeComm) purgeComm = ::PurgeComm;
  decltype(&::ClearCommError) clearCommError = ::ClearCommError;
  decltype(&::ReadFile) readFile = ::ReadFile;
  decltype(&::WriteFile) writeFile = ::WriteFile;
  decltype(&::SetCommTimeouts) setCommTimeouts = ::SetCommTimeouts;
  decltype(&::Sleep) sleep = ::Sleep;
  decltype(&::CloseHandle) closeHandle = ::CloseHandle;
  decltype(&::GetLastError) getLastError = ::GetLastError;
};

// The path CreateFile takes for a device name: a bare name ("COM12", as a
// ports file or M2100_COM<n> may give it) is looked up in the system's
// device namespace, \\.\COM12, the only form that reaches COM10 and above;
// a path is kept.
std::wstring Win32DevicePath(const std::string& device);

class Win32SerialPlatform : public SerialPlatform {
 public:
  explicit Win32SerialPlatform(const Win32CommApi& api = Win32CommApi()) : api_(api) {}

  PortHandle OpenExclusive(const std::string& path) override;
  bool GetLineSettings(PortHandle h, LineSettings& settings) override;
  bool SetLineSettings(PortHandle h, const LineSettings& settings) override;
  bool SetQueueSizes(PortHandle h, std::uint32_t input, std::uint32_t output) override;
  bool SetEventMask(PortHandle h, std::uint32_t mask) override;
  bool Purge(PortHandle h, std::uint32_t flags) override;
  bool ClearErrors(PortHandle h, std::uint32_t& bytesWaiting) override;
  bool Read(PortHandle h, std::uint8_t* buffer, std::uint32_t want, std::uint32_t& got) override;
  bool Write(PortHandle h, const std::uint8_t* bytes, std::uint32_t count, std::uint32_t& written) override;
  void Sleep(std::uint32_t ms) override { api_.sleep(ms); }
  void PollPause(PortHandle, std::uint32_t ms) override { api_.sleep(ms); }
  void Close(PortHandle h) override;
  std::uint32_t LastError() const override { return lastError_; }
  std::string ErrorText(std::uint32_t code) const override { return SystemErrorText(code); }

 private:
  bool Fail();

  Win32CommApi api_;
  std::uint32_t lastError_ = 0;
  // The device control block as last read, so that writing the settings
  // back changes only the listed fields.
  std::map<PortHandle, DCB> read_;
};
