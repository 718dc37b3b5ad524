// The programs' output on Windows: a console gets UTF-16 through
// WriteConsoleW, so that a console reading bytes by its own code page still
// shows the Chinese messages; a file or a pipe gets the UTF-8 bytes.
#include <gtest/gtest.h>

#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "platform/console_text.h"
#include "platform/console_text_buffer_win.h"

namespace {

// The handles the stand-in knows: one a console, one a file.
HANDLE const kConsole = reinterpret_cast<HANDLE>(0x10);
HANDLE const kFile = reinterpret_cast<HANDLE>(0x20);

std::vector<std::wstring> g_console;  // each WriteConsoleW call
std::vector<std::string> g_file;      // each WriteFile call
DWORD g_consoleLimit = 0;             // characters taken per call, 0 for all

BOOL WINAPI FakeGetConsoleMode(HANDLE handle, LPDWORD mode) {
  *mode = 0;
  return handle == kConsole;
}
BOOL WINAPI FakeWriteConsoleW(HANDLE handle, const VOID* text, DWORD n, LPDWORD written, LPVOID) {
  if (handle != kConsole) return FALSE;
  const DWORD taken = g_consoleLimit != 0 && n > g_consoleLimit ? g_consoleLimit : n;
  g_console.emplace_back(static_cast<const wchar_t*>(text), taken);
  *written = taken;
  return TRUE;
}
BOOL WINAPI FakeWriteFile(HANDLE, LPCVOID bytes, DWORD n, LPDWORD written, LPOVERLAPPED) {
  g_file.emplace_back(static_cast<const char*>(bytes), n);
  *written = n;
  return TRUE;
}
const ConsoleCalls kFakeCalls{FakeGetConsoleMode, FakeWriteConsoleW, FakeWriteFile};

class ConsoleTextTest : public testing::Test {
 protected:
  void SetUp() override {
    g_console.clear();
    g_file.clear();
    g_consoleLimit = 0;
  }
};

TEST_F(ConsoleTextTest, AConsoleGetsUtf16LineByLine) {
  ConsoleTextBuffer buffer(kConsole, kFakeCalls);
  ASSERT_TRUE(buffer.IsConsole());
  std::ostream out(&buffer);
  out << "打开串口成功！" << '\n';
  out << "COM already Closed!\n";
  EXPECT_TRUE(g_file.empty());
  EXPECT_EQ(g_console, (std::vector<std::wstring>{L"打开串口成功！\n", L"COM already Closed!\n"}));
}

TEST_F(ConsoleTextTest, AFileOrPipeGetsTheUtf8Bytes) {
  ConsoleTextBuffer buffer(kFile, kFakeCalls);
  ASSERT_FALSE(buffer.IsConsole());
  std::ostream out(&buffer);
  out << "设置串口波特率等工作参数失败!\n" << std::flush;
  EXPECT_TRUE(g_console.empty());
  EXPECT_EQ(g_file, (std::vector<std::string>{"设置串口波特率等工作参数失败!\n"}));
}

// A flush that falls inside a character leaves its first bytes waiting for
// the rest, rather than writing two broken halves.
TEST_F(ConsoleTextTest, ACharacterCutByAFlushIsWrittenWhole) {
  ConsoleTextBuffer buffer(kConsole, kFakeCalls);
  std::ostream out(&buffer);
  const std::string text = "成功";  // 6 bytes
  out.write(text.data(), 4) << std::flush;
  out.write(text.data() + 4, 2) << std::flush;
  EXPECT_EQ(g_console, (std::vector<std::wstring>{L"成", L"功"}));
}

TEST_F(ConsoleTextTest, AConsoleThatTakesPartOfTheTextGetsTheRest) {
  g_consoleLimit = 3;
  ConsoleTextBuffer buffer(kConsole, kFakeCalls);
  std::ostream out(&buffer);
  out << "读取数据失败！\n";
  EXPECT_EQ(g_console, (std::vector<std::wstring>{L"读取数", L"据失败", L"！\n"}));
}

TEST_F(ConsoleTextTest, NothingIsWrittenBeforeTheEndOfALineOrAFlush) {
  ConsoleTextBuffer buffer(kFile, kFakeCalls);
  std::ostream out(&buffer);
  out << "state: pgm=5";
  EXPECT_TRUE(g_file.empty());
  out << std::flush;
  EXPECT_EQ(g_file, (std::vector<std::string>{"state: pgm=5"}));
}

// The messages of the parts below a program's main (the log, the ports
// file) take the same way out, even in a program that never set it up.
TEST(ConsoleErrorsTest, AreTheStandardErrorThroughTheConsoleTextBuffer) {
  std::ostream& errors = ConsoleErrors();
  EXPECT_EQ(&errors, &std::cerr);
  EXPECT_NE(dynamic_cast<ConsoleTextBuffer*>(errors.rdbuf()), nullptr);
}

}  // namespace
