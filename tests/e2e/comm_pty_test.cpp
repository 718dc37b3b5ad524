// The serial port on the POSIX backend, against the simulator over a real
// pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "ports/default_platform.h"
#include "protocol/requests.h"
#include "serial/comm.h"
#include "ports/device_name.h"
#include "serial/serial_platform_posix.h"
#include "tests/support/hex.h"
#include "tests/support/sim_process.h"

namespace {

// Checks the port by its results and by the errno values it leaves in m_dwLastError. The fixture's
// tests begin with StartSim, which starts the simulator, opens its device and only then sets the
// line; after that they send request frames and read the answers back. The CommPtyRaw tests do
// without the simulator: they make their own pseudo-terminal pair, so that they control when bytes
// arrive, or open a plain path. The last tests open no line and check how COM names become device
// paths and numbers.
class CommPtyTest : public testing::Test {
 protected:
  void StartSim(std::vector<std::string> args = {}) {
    // Put in front, so a test's own arguments follow: {"--fault", "extra"} becomes --baud 0
    // --fault extra.
    args.insert(args.begin(), {"--baud", "0"});
    ASSERT_TRUE(sim.Start(args)) << sim.Error();
    ASSERT_TRUE(port.Open(sim.Device())) << sim.Device() << " errno " << port.m_dwLastError;
    ASSERT_TRUE(ApplyLineSettings(port));
  }

  // Waits (on the line, not on a clock) until `count` bytes are waiting.
  void AwaitWaiting(int count) {
    // With nothing arriving, 2000 polls of 5 ms give up after about 10 s. FIONREAD only counts the
    // bytes, so they stay queued for the test to read or purge.
    for (int i = 0; i < 2000; ++i) {
      int waiting = 0;
      ioctl(static_cast<int>(port.m_hComm), FIONREAD, &waiting);
      if (waiting >= count) return;
      pollfd p{static_cast<int>(port.m_hComm), POLLIN, 0};
      poll(&p, 1, 5);
    }
    FAIL() << "bytes did not arrive";
  }

  void Send(const Request& request) {
    std::uint32_t written = 0;
    ASSERT_TRUE(port.Write(request.frame.data(), static_cast<std::uint32_t>(request.frame.size()), written));
  }

  SimProcess sim;
  // Declared after sim and so destroyed before it: the port closes while the simulator object
  // still exists.
  TAVO_WindowsComm port{DefaultSerialPlatform()};
};

// Output held off, as RTS/CTS flow control holds it when the cable carries
// no CTS: the line takes nothing, the write fails within its budget (it did
// hang), and the port still closes, its settings given back.
TEST_F(CommPtyTest, AWriteTheLineDoesNotTakeFailsAndThePortStillCloses) {
  StartSim();
  Send(REQ_GET_BYPASS());
  // The 8 bytes are the whole bypass reply. Once they are here the simulator has answered, so the
  // hold below meets an idle line.
  AwaitWaiting(8);
  const int held = open(sim.Device().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(held, 0);
  // tcflow acts on the terminal, not on one descriptor, so stopping output through held also stops
  // the port's writes.
  ASSERT_EQ(tcflow(held, TCOOFF), 0);
  const Request request = REQ_GET_BYPASS();
  std::uint32_t written = 0;
  EXPECT_FALSE(port.Write(request.frame.data(), static_cast<std::uint32_t>(request.frame.size()), written));
  EXPECT_EQ(port.m_dwLastError, static_cast<std::uint32_t>(ETIMEDOUT));
  // Closed before TCOON lets output go again; the other way round, the test would not show that
  // Close works on a held line.
  port.Close();
  EXPECT_FALSE(port.IsOpen());
  tcflow(held, TCOON);
  close(held);
}

TEST_F(CommPtyTest, SecondOpenerIsRefused) {
  StartSim();
  TAVO_WindowsComm second{DefaultSerialPlatform()};
  EXPECT_FALSE(second.Open(sim.Device()));
  EXPECT_FALSE(second.IsOpen());
  EXPECT_EQ(second.m_dwLastError, static_cast<std::uint32_t>(EBUSY));
  port.Close();
  // The same object that was refused now opens, so a failed Open leaves it usable and the refusal
  // came from the first holder.
  EXPECT_TRUE(second.Open(sim.Device()));
}

TEST_F(CommPtyTest, LineSettingsReadBackAs38400EightNoneOneRaw) {
  StartSim();
  termios t{};
  ASSERT_EQ(tcgetattr(static_cast<int>(port.m_hComm), &t), 0);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B38400));
  EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B38400));
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);
  EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  // Frames are binary: ICANON would hold a read back until a line end, ECHO would send replies
  // back, and ISIG could take an 03 byte, present in these reports, for the interrupt key.
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
  // Each of these would alter or swallow data: ISTRIP turns 96 into 16, ICRNL turns 0D into 0A,
  // and IXON takes 11 and 13 as flow control.
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
}

TEST_F(CommPtyTest, ExactCountReadOfAReport) {
  StartSim({"--sources", "5", "9", "12", "18"});
  Send(REQ_GET_CROSSPOINT(DEST_ALL));
  // 25 bytes: 4 of header, four groups of 5, and a checksum. Each group carries its source in the
  // fourth byte, so 12 and 18 show up as 0C and 12. The bytes after the leading 02 add up to
  // 0x300, whose low byte is zero.
  std::uint8_t reply[25] = {};
  ASSERT_TRUE(port.Read(reply, 25));
  EXPECT_EQ(Bytes(reply, reply + 25),
            Hex("02 96 03 94 06 00 01 05 00 06 00 02 09 00 06 00 40 0C 00 06 00 80 12 00 CC"));
}

TEST_F(CommPtyTest, ExtraBytesStayQueuedUntilPurged) {
  StartSim({"--fault", "extra"});
  Send(REQ_SET_CROSSPOINT(1, 5));
  std::uint8_t answer = 0;
  ASSERT_TRUE(port.Read(&answer, 1));
  EXPECT_EQ(answer, ACK_BYTE);
  // The extra bytes may come after the acknowledgement. Without this wait the count could be taken
  // too early, and the purge could run before they arrive.
  AwaitWaiting(2);
  std::uint32_t waiting = 0;
  ASSERT_TRUE(port.Platform().ClearErrors(port.m_hComm, waiting));
  EXPECT_EQ(waiting, 2u);
  EXPECT_TRUE(port.Purge());
  ASSERT_TRUE(port.Platform().ClearErrors(port.m_hComm, waiting));
  EXPECT_EQ(waiting, 0u);
}

TEST_F(CommPtyTest, HungUpLineFailsTheNextCallWithItsError) {
  StartSim({"--fault", "hangup-after=1"});
  Send(REQ_TX_START());
  std::uint8_t answer = 0;
  ASSERT_TRUE(port.Read(&answer, 1));
  // Waiting for the simulator's end keeps the write below from racing the hangup.
  EXPECT_EQ(sim.Wait(), 0);  // the simulator hangs up and ends by itself
  std::uint32_t written = 0;
  const auto frame = REQ_TX_START().frame;
  EXPECT_FALSE(port.Write(frame.data(), 7, written));
  EXPECT_EQ(port.m_dwLastError, static_cast<std::uint32_t>(EIO));
  // Cleared so that the EIO checked next must come from Read and not be left over from Write.
  port.m_dwLastError = 0;
  EXPECT_FALSE(port.Read(&answer, 1));
  EXPECT_EQ(port.m_dwLastError, static_cast<std::uint32_t>(EIO));
}

// The POSIX backend, noting how many bytes each read took.
class ReadRecorder : public PosixSerialPlatform {
 public:
  bool Read(PortHandle h, std::uint8_t* buffer, std::uint32_t want, std::uint32_t& got) override {
    const bool ok = PosixSerialPlatform::Read(h, buffer, want, got);
    // Failed reads and reads that brought nothing are left out, so the list holds one entry per
    // arrival taken.
    if (ok && got > 0) {
      const std::lock_guard<std::mutex> lock(mutex_);
      taken_.push_back(got);
      changed_.notify_all();
    }
    return ok;
  }
  // Waits (for the reads, with a generous bound) until `count` reads took bytes.
  std::vector<std::uint32_t> AwaitReads(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Runs in the test's thread while the reader's thread adds entries. After 10 s it returns
    // whatever there is, and the caller's comparison then fails instead of hanging.
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return taken_.size() >= count; });
    return taken_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::uint32_t> taken_;
};

// Arrivals split in two: the first part is taken before the rest arrives,
// and the read stitches both together in order.
TEST(CommPtyRaw, ExactCountReadAcrossSeveralArrivals) {
  int master = -1, device = -1;
  char name[128];
  ASSERT_EQ(openpty(&master, &device, name, nullptr, nullptr), 0);
  close(device);
  // Must outlive the port, which reads through it; declared first, it is destroyed last.
  ReadRecorder platform;
  TAVO_WindowsComm port(platform);
  ASSERT_TRUE(port.Open(name));
  ASSERT_TRUE(ApplyLineSettings(port));

  const Bytes report = Hex("02 87 03 85 06 00 01 07 00 E3");
  std::uint8_t buffer[10] = {};
  bool ok = false;
  std::thread reader([&] { ok = port.Read(buffer, 10); });
  ASSERT_EQ(write(master, report.data(), 4), 4);
  // Holds back the other 6 bytes until the first 4 are taken; written too soon, all 10 could be
  // taken by a single read.
  const auto first = platform.AwaitReads(1);
  ASSERT_EQ(write(master, report.data() + 4, 6), 6);
  // The reader thread sets ok and buffer without a lock, so they may be looked at only after the
  // join.
  reader.join();
  EXPECT_EQ(first, std::vector<std::uint32_t>{4});
  EXPECT_EQ(platform.AwaitReads(2), (std::vector<std::uint32_t>{4, 6}));
  EXPECT_TRUE(ok);
  EXPECT_EQ(Bytes(buffer, buffer + 10), report);
  port.Close();
  close(master);
}

TEST(CommPtyRaw, OpenRefusesAMissingDeviceWithItsError) {
  TAVO_WindowsComm port{DefaultSerialPlatform()};
  EXPECT_FALSE(port.Open("/dev/m2100-no-such-device"));
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.m_dwLastError, static_cast<std::uint32_t>(ENOENT));
}

TEST(CommPtyRaw, LineSettingsOfANonTerminalAreRefused) {
  TAVO_WindowsComm port{DefaultSerialPlatform()};
  ASSERT_TRUE(port.Open("/dev/null"));
  EXPECT_FALSE(ApplyLineSettings(port));
  // Refused settings do not close the port; here the destructor does that.
  EXPECT_TRUE(port.IsOpen());
  EXPECT_EQ(port.m_dwLastError, static_cast<std::uint32_t>(ENOTTY));
}

TEST(CommPtyRaw, CloseRestoresTheOriginalLineSettings) {
  int master = -1, device = -1;
  char name[128];
  ASSERT_EQ(openpty(&master, &device, name, nullptr, nullptr), 0);
  termios before{};
  // The test keeps its own descriptor on the device, so the settings can be read again after the
  // port is gone.
  ASSERT_EQ(tcgetattr(device, &before), 0);
  {
    // No Close call here: leaving the block destroys the port, and that alone must give the
    // settings back.
    TAVO_WindowsComm port{DefaultSerialPlatform()};
    ASSERT_TRUE(port.Open(name));
    ASSERT_TRUE(ApplyLineSettings(port));
  }
  termios after{};
  ASSERT_EQ(tcgetattr(device, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
  close(device);
  close(master);
}

struct NameCase {
  const char* name;
  const char* input;
  const char* expected;
};

// Test output names the case, not its bytes.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class DeviceNameTest : public testing::TestWithParam<NameCase> {
 protected:
  // COM3 is cleared so that a mapping in the caller's environment cannot change the UnmappedCom3
  // case.
  void SetUp() override { setenv("M2100_COM7", "/tmp/m2100-sim-7", 1); unsetenv("M2100_COM3"); }
  void TearDown() override { unsetenv("M2100_COM7"); }
};

TEST_P(DeviceNameTest, Resolves) { EXPECT_EQ(ResolveDeviceName(GetParam().input), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Names, DeviceNameTest,
    testing::Values(NameCase{"MappedByEnvironment", "\\\\.\\COM7", "/tmp/m2100-sim-7"},
                    NameCase{"FirstPortIsTtyS0", "\\\\.\\COM1", "/dev/ttyS0"},
                    NameCase{"UnmappedCom3", "\\\\.\\COM3", "/dev/ttyS2"},
                    NameCase{"Com20", "\\\\.\\COM20", "/dev/ttyS19"},
                    NameCase{"PathUnchanged", "/dev/ttyUSB0", "/dev/ttyUSB0"},
                    NameCase{"BareComNameIsAPath", "COM7", "COM7"},
                    NameCase{"Com0NamesNoDevice", "\\\\.\\COM0", "\\\\.\\COM0"}),
    [](const auto& info) { return std::string(info.param.name); });

// Unlike ResolveDeviceName, this takes the name with or without the prefix; -1 means that it holds
// no COM number.
TEST(ComNumber, ReadsAnyLetterCase) {
  EXPECT_EQ(ComNumber("COM12"), 12);
  EXPECT_EQ(ComNumber("com3"), 3);
  EXPECT_EQ(ComNumber("\\\\.\\COM20"), 20);
  EXPECT_EQ(ComNumber("COMX"), -1);
  EXPECT_EQ(ComNumber("/dev/ttyS0"), -1);
}

}  // namespace
