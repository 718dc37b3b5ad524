// The Win32 serial backend against a stand-in for the system's calls: the
// arguments it passes, and how it polls when a status query fails.
#include "serial/serial_platform_win.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "serial/comm.h"

namespace {

// What the stand-in system saw and how it answers.
struct System {
  std::wstring path;
  DWORD access = 0, share = 99, disposition = 0, flags = 99;
  DCB state{};
  std::vector<DCB> written;
  int reads = 0;
  std::vector<DWORD> readWants;
  bool statusFails = false;
  DWORD waiting = 0;  // the count the driver reports
  DWORD queued = 0;   // the bytes it really holds: fewer once a line has gone
  bool readBlocked = false;  // a ReadFile that would never have returned
  DWORD purgeFlags = 0, mask = 0, inQueue = 0, outQueue = 0;
  int sleeps = 0;
  COMMTIMEOUTS timeouts{};
  bool timeoutsSet = false;
  DWORD writeTakes = 0xFFFFFFFF;  // bytes a write takes before its time-out runs out
};
System* gSystem = nullptr;
const HANDLE kDevice = reinterpret_cast<HANDLE>(0x1234);

HANDLE WINAPI FakeCreateFile(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition,
                             DWORD flags, HANDLE) {
  gSystem->path = path;
  gSystem->access = access;
  gSystem->share = share;
  gSystem->disposition = disposition;
  gSystem->flags = flags;
  return kDevice;
}
BOOL WINAPI FakeGetCommState(HANDLE, LPDCB dcb) {
  *dcb = gSystem->state;
  return TRUE;
}
BOOL WINAPI FakeSetCommState(HANDLE, LPDCB dcb) {
  gSystem->written.push_back(*dcb);
  return TRUE;
}
BOOL WINAPI FakeSetupComm(HANDLE, DWORD in, DWORD out) {
  gSystem->inQueue = in;
  gSystem->outQueue = out;
  return TRUE;
}
BOOL WINAPI FakeSetCommMask(HANDLE, DWORD mask) {
  gSystem->mask = mask;
  return TRUE;
}
BOOL WINAPI FakePurgeComm(HANDLE, DWORD flags) {
  gSystem->purgeFlags = flags;
  return TRUE;
}
// As wine does on a line that went away: fails and leaves the status alone.
BOOL WINAPI FakeClearCommError(HANDLE, LPDWORD errors, LPCOMSTAT status) {
  if (gSystem->statusFails) return FALSE;
  *errors = 0;
  status->cbInQue = gSystem->waiting;
  return TRUE;
}
// A read as the time-outs set make it: interval MAXDWORD with both totals 0
// returns at once with what is queued; with every read time-out 0 it waits
// for each byte asked, and no more come.
BOOL WINAPI FakeReadFile(HANDLE, LPVOID buffer, DWORD want, LPDWORD got, LPOVERLAPPED) {
  ++gSystem->reads;
  gSystem->readWants.push_back(want);
  const COMMTIMEOUTS& t = gSystem->timeouts;
  const bool returnsAtOnce =
      t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0 && t.ReadTotalTimeoutConstant == 0;
  if (!returnsAtOnce && t.ReadTotalTimeoutMultiplier == 0 && t.ReadTotalTimeoutConstant == 0 &&
      want > gSystem->queued) {
    gSystem->readBlocked = true;
  }
  *got = want < gSystem->queued ? want : gSystem->queued;
  std::memset(buffer, 0x5A, *got);
  gSystem->queued -= *got;
  return TRUE;
}
// A line that stops taking bytes, its write time-out running out, completes
// the write with fewer bytes written, as Windows does.
BOOL WINAPI FakeWriteFile(HANDLE, LPCVOID, DWORD count, LPDWORD written, LPOVERLAPPED) {
  *written = count < gSystem->writeTakes ? count : gSystem->writeTakes;
  return TRUE;
}
BOOL WINAPI FakeSetCommTimeouts(HANDLE, LPCOMMTIMEOUTS timeouts) {
  gSystem->timeouts = *timeouts;
  gSystem->timeoutsSet = true;
  return TRUE;
}
void WINAPI FakeSleep(DWORD) { ++gSystem->sleeps; }
BOOL WINAPI FakeCloseHandle(HANDLE) { return TRUE; }
DWORD WINAPI FakeGetLastError() { return ERROR_BAD_COMMAND; }

class Win32SerialTest : public testing::Test {
 protected:
  void SetUp() override {
    gSystem = &system;
    // What the driver reports: hardware flow control and XON/XOFF characters
    // that the port must leave as they are.
    system.state.DCBlength = sizeof(DCB);
    system.state.BaudRate = 115200;
    system.state.ByteSize = 7;
    system.state.Parity = EVENPARITY;
    system.state.StopBits = TWOSTOPBITS;
    system.state.fOutxCtsFlow = 1;
    system.state.fRtsControl = RTS_CONTROL_HANDSHAKE;
    system.state.XonChar = 0x11;
    system.state.XoffChar = 0x13;
  }
  void TearDown() override { gSystem = nullptr; }

  static Win32CommApi Api() {
    Win32CommApi api;
    api.createFile = FakeCreateFile;
    api.getCommState = FakeGetCommState;
    api.setCommState = FakeSetCommState;
    api.setupComm = FakeSetupComm;
    api.setCommMask = FakeSetCommMask;
    api.purgeComm = FakePurgeComm;
    api.clearCommError = FakeClearCommError;
    api.readFile = FakeReadFile;
    api.writeFile = FakeWriteFile;
    api.setCommTimeouts = FakeSetCommTimeouts;
    api.sleep = FakeSleep;
    api.closeHandle = FakeCloseHandle;
    api.getLastError = FakeGetLastError;
    return api;
  }

  System system;
  Win32SerialPlatform platform{Api()};
};

TEST_F(Win32SerialTest, OpenAsksForAnExclusiveSynchronousReadWriteHandleOnAnExistingDevice) {
  TAVO_WindowsComm port(platform);
  ASSERT_TRUE(port.Open("\\\\.\\COM5"));
  EXPECT_EQ(system.path, L"\\\\.\\COM5");
  EXPECT_EQ(system.access, static_cast<DWORD>(GENERIC_READ | GENERIC_WRITE));
  EXPECT_EQ(system.share, 0u);  // no sharing with any other opener
  EXPECT_EQ(system.disposition, static_cast<DWORD>(OPEN_EXISTING));
  EXPECT_EQ(system.flags, 0u);  // not overlapped
  EXPECT_EQ(system.inQueue, 1024u);
  EXPECT_EQ(system.outQueue, 1024u);
  EXPECT_EQ(system.purgeFlags, 0x0Fu);
}

// A read returns at once with what is queued (interval MAXDWORD, totals 0);
// a write is bounded by the exchange's budget.
TEST_F(Win32SerialTest, OpenBoundsWritesByTheBudgetAndMakesReadsReturnAtOnce) {
  TAVO_WindowsComm port(platform);
  ASSERT_TRUE(port.Open("\\\\.\\COM5"));
  ASSERT_TRUE(system.timeoutsSet);
  EXPECT_EQ(system.timeouts.ReadIntervalTimeout, static_cast<DWORD>(MAXDWORD));
  EXPECT_EQ(system.timeouts.ReadTotalTimeoutMultiplier, 0u);
  EXPECT_EQ(system.timeouts.ReadTotalTimeoutConstant, 0u);
  EXPECT_EQ(system.timeouts.WriteTotalTimeoutMultiplier, 0u);
  EXPECT_EQ(system.timeouts.WriteTotalTimeoutConstant, 5000u);
}

// Flow control held off (RTS/CTS on, no CTS on the cable): the write's
// time-out runs out with part of the frame written, and the write fails.
TEST_F(Win32SerialTest, AWriteTheLineDoesNotTakeFails) {
  TAVO_WindowsComm port(platform);
  ASSERT_TRUE(port.Open("\\\\.\\COM1"));
  system.writeTakes = 3;
  const std::uint8_t frame[] = {0x02, 0x83, 0x02, 0x81, 0x51, 0xA9};
  std::uint32_t written = 0;
  EXPECT_FALSE(port.Write(frame, sizeof frame, written));
  EXPECT_EQ(written, 3u);
  EXPECT_EQ(port.m_dwLastError, static_cast<std::uint32_t>(ERROR_TIMEOUT));
}

TEST_F(Win32SerialTest, LineSettingsChangeTheListedFieldsAndKeepTheRest) {
  TAVO_WindowsComm port(platform);
  ASSERT_TRUE(port.Open("\\\\.\\COM1"));
  ASSERT_TRUE(ApplyLineSettings(port));
  EXPECT_EQ(system.mask, static_cast<DWORD>(EV_RXCHAR));
  ASSERT_EQ(system.written.size(), 2u);
  EXPECT_EQ(system.written[0].BaudRate, 9600u);
  const DCB& dcb = system.written[1];
  EXPECT_EQ(dcb.BaudRate, 38400u);
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.Parity, NOPARITY);
  EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
  EXPECT_EQ(dcb.fBinary, 1u);
  EXPECT_EQ(dcb.fParity, 1u);
  EXPECT_EQ(dcb.fOutxCtsFlow, 1u);
  EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_HANDSHAKE));
  EXPECT_EQ(dcb.XonChar, 0x11);
  EXPECT_EQ(dcb.XoffChar, 0x13);
}

// On a line that has gone the status query fails; a stale count would have
// ReadFile wait for bytes that never come, and with no time-outs set it
// would never return.
TEST_F(Win32SerialTest, APollWhoseStatusQueryFailsAsksForNothing) {
  TAVO_WindowsComm port(platform);
  ASSERT_TRUE(port.Open("\\\\.\\COM1"));
  system.waiting = 7;
  system.statusFails = true;
  std::uint8_t reply[8];
  EXPECT_FALSE(port.Read(reply, 8));
  EXPECT_EQ(system.reads, 1000);
  for (DWORD want : system.readWants) ASSERT_EQ(want, 0u);
  EXPECT_EQ(system.sleeps, 1000);
}

TEST_F(Win32SerialTest, AReadForMoreThanIsQueuedReturnsAtOnceWithWhatIsThere) {
  const PortHandle h = platform.OpenExclusive("COM1");
  ASSERT_NE(h, kNoPort);
  system.queued = 3;
  std::uint8_t bytes[8] = {};
  std::uint32_t got = 0;
  EXPECT_TRUE(platform.Read(h, bytes, sizeof bytes, got));
  EXPECT_EQ(got, 3u);
  EXPECT_FALSE(system.readBlocked);
}

// An unplugged adapter: the driver still counts 7 bytes but holds 3. The
// read takes those and polls on to the end of its budget, never blocked.
TEST_F(Win32SerialTest, ACountTheDriverThenLosesEndsTheReadInItsBudget) {
  TAVO_WindowsComm port(platform);
  ASSERT_TRUE(port.Open("\\\\.\\COM1"));
  system.waiting = 7;
  system.queued = 3;
  std::uint8_t reply[8];
  EXPECT_FALSE(port.Read(reply, 8));
  EXPECT_EQ(port.LastReadCount(), 3u);
  EXPECT_EQ(system.readWants.front(), 7u);
  EXPECT_EQ(system.sleeps, 1000);
  EXPECT_FALSE(system.readBlocked);
}

TEST_F(Win32SerialTest, AReadAsksOnlyForWhatIsWaiting) {
  TAVO_WindowsComm port(platform);
  ASSERT_TRUE(port.Open("\\\\.\\COM1"));
  system.waiting = 3;
  std::uint8_t reply[8];
  EXPECT_FALSE(port.Read(reply, 8));  // nothing ever arrives: the stand-in reads 0
  EXPECT_EQ(system.readWants.front(), 3u);
}

TEST_F(Win32SerialTest, ErrorTextsComeFromTheSystem) {
  EXPECT_FALSE(platform.ErrorText(ERROR_FILE_NOT_FOUND).empty());
  EXPECT_NE(platform.ErrorText(ERROR_FILE_NOT_FOUND), platform.ErrorText(ERROR_ACCESS_DENIED));
}

}  // namespace
