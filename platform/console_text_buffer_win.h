// The stream buffer behind std::cout and std::cerr on Windows: UTF-8 in,
// UTF-16 through WriteConsoleW when its handle is a console, the UTF-8
// bytes through WriteFile otherwise. The system calls come through a table,
// so that tests can stand in for them.
#pragma once

#include <windows.h>

#include <streambuf>
#include <string>

struct ConsoleCalls {
  BOOL(WINAPI* getConsoleMode)(HANDLE, LPDWORD);
  BOOL(WINAPI* writeConsoleW)(HANDLE, const VOID*, DWORD, LPDWORD, LPVOID);
  BOOL(WINAPI* writeFile)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
};

// The system's own calls.
const ConsoleCalls& SystemConsoleCalls();

class ConsoleTextBuffer : public std::streambuf {
 public:
  ConsoleTextBuffer(HANDLE handle, const ConsoleCalls& calls);
  bool IsConsole() const { return console_; }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize n) override;
  int sync() override;

 private:
  // Writes out what is pending, up to its last whole UTF-8 character; a
  // character cut by a flush waits for the rest of its bytes.
  bool Send();

  HANDLE handle_;
  const ConsoleCalls& calls_;
  bool console_ = false;
  std::string pending_;
};
