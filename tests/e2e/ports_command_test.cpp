// m2100ctl ports against a fake device tree (a folder standing in for / with
// its own /dev and /sys), and the ports file as the client and --map use it.
#include <fcntl.h>
#include <grp.h>
#include <dirent.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "tests/support/run_process.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_lines.h"

namespace {

// Creates the file or empties an existing one, but makes no folders. A failed open goes unreported
// here and shows up later, when the text is read back or the client is run.
void Write(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
}

// A file that cannot be opened reads as the empty string, the same as an empty file, so comparing
// with the expected text also catches a missing one.
std::string Read(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Works like mkdir -p. The search starts at 1 to skip the leading slash: "/a/b/c" makes "/a" and
// "/a/b" in the loop and "/a/b/c" after it. Results are ignored, so folders that already exist are
// fine and tests may call it again for the same path.
void MakeFolders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0755);
  }
  mkdir(path.c_str(), 0755);
}

// The target is stored as text and is not looked up, so a link may lead to something that does not
// exist. A failed ASSERT leaves this helper but not its caller, though the test is still marked as
// failed.
void Link(const std::string& target, const std::string& at) { ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0) << at; }

// The line of `text` that holds `key`, or empty.
std::string LineWith(const std::string& text, const std::string& key) {
  // The first match wins and the key may be anywhere in the line, so callers make keys that fit
  // one port: "Com2 " with its space does not match "Com20", and "\"Com1\"" with its quotes does
  // not match "Com10".
  for (const auto& line : Lines(text)) {
    if (line.find(key) != std::string::npos) return line;
  }
  return {};
}

// A machine with an FTDI adapter (ttyUSB0, with its by-id link), an Arduino
// (ttyACM0), one real UART (ttyS0) and one ttyS without a UART (ttyS1); and
// a ports file beside it.
class FakeMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(top_.Path().empty());
    chmod(top_.Path().c_str(), 0755);  // the unprivileged user reads it too
    root_ = top_.Path() + "/root";
    config_ = top_.Path() + "/config";
    const std::string dev = root_ + "/dev", sys = root_ + "/sys";
    MakeFolders(dev + "/serial/by-id");
    // Plain empty files stand in for the device nodes. They can be opened and locked with flock,
    // which is all these tests need of them. The chmod is separate because the umask would trim
    // the mode given at creation, and the unprivileged runs need access for others.
    for (const char* name : {"ttyUSB0", "ttyACM0", "ttyS0", "ttyS1"}) {
      Write(dev + "/" + name, "");
      chmod((dev + "/" + name).c_str(), 0666);
    }
    // Link text is relative to the link's own folder: two steps up from /dev/serial/by-id is /dev,
    // so it stays inside the fake tree.
    Link("../../ttyUSB0", dev + "/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KXYZ-if00-port0");

    const std::string usb = sys + "/devices/pci0000:00/usb1";
    // The two adapters differ in depth, as on a real machine. The device link of ttyUSB0 leads to
    // a tty folder two levels below 1-1, where the USB ids are; that of ttyACM0 leads to the
    // interface folder, one level below 1-2. A lookup with a fixed number of steps up would miss
    // one of them.
    MakeFolders(usb + "/1-1/1-1:1.0/ttyUSB0");
    MakeFolders(usb + "/1-2/1-2:1.0");
    // The Arduino has no manufacturer and no serial file on purpose: the listing test expects
    // those fields to be left out, not shown empty. Each value ends in a newline, as sysfs gives
    // it, and the newline must not reach the output.
    for (const auto& [file, text] : std::vector<std::pair<std::string, std::string>>{
             {"/1-1/idVendor", "0403\n"}, {"/1-1/idProduct", "6001\n"}, {"/1-1/manufacturer", "FTDI\n"},
             {"/1-1/product", "FT232R USB UART\n"}, {"/1-1/serial", "A10KXYZ\n"}, {"/1-2/idVendor", "2341\n"},
             {"/1-2/idProduct", "0043\n"}, {"/1-2/product", "Arduino Uno\n"}}) {
      Write(usb + file, text);
    }
    // Nothing creates the bus folders these two links lead to. The driver name in the listing,
    // such as ftdi_sio, therefore has to come from the last part of the link's path, not from
    // opening the target.
    Link("../../../../../../bus/usb-serial/drivers/ftdi_sio", usb + "/1-1/1-1:1.0/ttyUSB0/driver");
    Link("../../../../../bus/usb/drivers/cdc_acm", usb + "/1-2/1-2:1.0/driver");
    for (const char* name : {"ttyUSB0", "ttyACM0", "ttyS0", "ttyS1"}) MakeFolders(sys + "/class/tty/" + name);
    // Three steps up from /sys/class/tty/ttyUSB0 is /sys, so these links meet the device folders
    // made above. ttyS0 and ttyS1 get no device link, just a type file.
    Link("../../../devices/pci0000:00/usb1/1-1/1-1:1.0/ttyUSB0", sys + "/class/tty/ttyUSB0/device");
    Link("../../../devices/pci0000:00/usb1/1-2/1-2:1.0", sys + "/class/tty/ttyACM0/device");
    Write(sys + "/class/tty/ttyS0/type", "4\n");  // a 16550A
    Write(sys + "/class/tty/ttyS1/type", "0\n");  // no UART behind it
  }

  // SetUp creates neither this file nor config_ itself. Tests that start without WritePortsFile
  // therefore also cover the case of no configuration folder at all.
  std::string PortsFile() const { return config_ + "/VEK_RT_Com_M2100/ports.conf"; }

  void WritePortsFile(const std::string& text) {
    MakeFolders(config_ + "/VEK_RT_Com_M2100");
    Write(PortsFile(), text);
  }

  // Runs the client to its end with both roots pointed at the temporary tree, so neither the
  // user's own ports file nor the machine's /dev decides the result. Running as the unprivileged
  // user requires root, so tests check geteuid() before they pass true.
  ProcessResult Ctl(const std::vector<std::string>& args, std::vector<std::string> env = {},
                    bool unprivileged = false) {
    env.push_back("XDG_CONFIG_HOME=" + config_);
    env.push_back("M2100_DEVICE_ROOT=" + root_);
    return RunProcess(M2100_CTL_PATH, args, env, "/", unprivileged);
  }

  TempDir top_;
  std::string root_, config_;
};

TEST_F(FakeMachine, SaysWhereEachComLeadsFromWhereAndWhetherItCanBeOpened) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a device to the dialout group";
  const group* dialout = getgrnam("dialout");
  ASSERT_NE(dialout, nullptr);
  const std::string acm = root_ + "/dev/ttyACM0";
  ASSERT_EQ(chown(acm.c_str(), 0, dialout->gr_gid), 0);
  // With owner root, group dialout and no access for others, a user outside the group is refused.
  // The other devices keep 0666, so a refusal for Com2 comes from this change alone.
  ASSERT_EQ(chmod(acm.c_str(), 0660), 0);
  // Another program has ttyS1 for itself, as the console does.
  const int held = open((root_ + "/dev/ttyS1").c_str(), O_RDWR);
  ASSERT_GE(held, 0);
  // The lock belongs to this test process, which is why the client is expected to report our own
  // pid as the holder. LOCK_NB makes a lock that is already taken fail the test at once instead of
  // waiting.
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  WritePortsFile(
      "# the bench\n"
      "COM1=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KXYZ-if00-port0\n"
      "COM2=/dev/ttyACM0\n"
      "COM3=/dev/ttyS1\n"
      "COM7 /dev/ttyUSB3\n"
      "COM4=tcp://127.0.0.1:4001\n");

  const ProcessResult r = Ctl({"ports", "--json"}, {"M2100_COM5=/dev/ttyS0"}, true);
  // The descriptor has to stay open until the client has finished, since closing it drops the lock
  // and Com3 would then no longer show as held.
  close(held);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "warning: " + PortsFile() + ":5: not COM<n>=DEVICE; line ignored\n");
  struct Expected {
    const char* com;
    std::vector<std::string> parts;
  };
  const std::string pid = std::to_string(getpid());
  // Each row covers one outcome: a link followed to a usable device, no permission, a lock held
  // elsewhere, a network address (where existence is null, neither true nor false), the
  // environment, a default with no device, and a refused line that falls back to its default. The
  // default for COMn is /dev/ttyS(n-1), so COM6 gives ttyS5 and COM7 gives ttyS6.
  for (const Expected& e : std::vector<Expected>{
           {"\"Com1\"",
            {"\"device\": \"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KXYZ-if00-port0\"", "\"from\": \"ports file\"",
             "\"exists\": true", "\"mayOpen\": true", "\"ready\": true"}},
           {"\"Com2\"",
            {"\"device\": \"/dev/ttyACM0\"", "\"mayOpen\": false", "\"ready\": false",
             "\"state\": \"permission denied: add yourself to the dialout group"}},
           {"\"Com3\"",
            {"\"device\": \"/dev/ttyS1\"", "\"held\": true", "\"heldBy\": " + pid + ",", "\"ready\": false"}},
           {"\"Com4\"", {"\"device\": \"tcp://127.0.0.1:4001\"", "\"network\": true", "\"exists\": null"}},
           {"\"Com5\"", {"\"device\": \"/dev/ttyS0\"", "\"from\": \"environment\"", "\"ready\": true"}},
           {"\"Com6\"", {"\"device\": \"/dev/ttyS5\"", "\"from\": \"default\"", "\"exists\": false"}},
           {"\"Com7\"", {"\"device\": \"/dev/ttyS6\"", "\"from\": \"default\""}}}) {
    // Relies on the JSON having each port complete on one line; the parts are then looked for in
    // that line alone, so a value from another port cannot satisfy them.
    const std::string line = LineWith(r.out, "\"com\": " + std::string(e.com));
    ASSERT_FALSE(line.empty()) << e.com << "\n" << r.out;
    for (const auto& part : e.parts) EXPECT_NE(line.find(part), std::string::npos) << part << "\n" << line;
  }

  // The same in the table a person reads.
  const ProcessResult table = Ctl({"ports"}, {"M2100_COM5=/dev/ttyS0"}, true);
  ASSERT_EQ(table.status, 0);
  EXPECT_NE(LineWith(table.out, "Com2 ").find("permission denied: add yourself to the dialout group"), std::string::npos)
      << table.out;
  EXPECT_NE(LineWith(table.out, "Com5 ").find("environment"), std::string::npos) << table.out;
}

TEST_F(FakeMachine, NamesTheProgramThatHoldsADevice) {
  const int held = open((root_ + "/dev/ttyUSB0").c_str(), O_RDWR);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  // Mapped through the environment, so this test needs no ports file. The client runs as the same
  // user as the test, so no root is needed either.
  const ProcessResult r = Ctl({"ports"}, {"M2100_COM1=/dev/ttyUSB0"});
  close(held);
  ASSERT_EQ(r.status, 0) << r.err;
  // The kernel cuts a process name to 15 characters, so the expected name is read from the kernel
  // instead of being taken from the test binary's file name. The text ends in a newline, which
  // pop_back removes.
  std::string self = Read("/proc/self/comm");
  self.pop_back();
  EXPECT_NE(LineWith(r.out, "Com1 ").find("held by another program (process " + std::to_string(getpid()) + ", " + self +
                                          ")"),
            std::string::npos)
      << r.out;
}

TEST_F(FakeMachine, ListsTheMachinesSerialDevicesWithTheirUsbIds) {
  const ProcessResult r = Ctl({"ports"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  auto at = std::find(lines.begin(), lines.end(), "Serial devices on this machine:");
  ASSERT_NE(at, lines.end()) << r.out;
  // Takes the five lines after the heading and compares them whole, which fixes the order by name,
  // the indented by-id line under its device and the blank line that ends the list. A ttyS1 entry
  // would shift the lines and fail the comparison.
  const std::vector<std::string> devices(at + 1, at + 6);
  EXPECT_EQ(devices, (std::vector<std::string>{
                         "  /dev/ttyACM0  USB 2341:0043  Arduino Uno  (cdc_acm)",
                         "  /dev/ttyS0  UART",
                         "  /dev/ttyUSB0  USB 0403:6001  FTDI  FT232R USB UART  serial A10KXYZ  (ftdi_sio)",
                         "      /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KXYZ-if00-port0",
                         "",
                     }))
      << r.out;

  const ProcessResult json = Ctl({"ports", "--json"});
  // One search string spans several neighbouring fields, so their order and spacing in the JSON
  // are checked as well as their values.
  EXPECT_NE(LineWith(json.out, "\"path\": \"/dev/ttyUSB0\"")
                .find("\"vendorId\": \"0403\", \"productId\": \"6001\", \"manufacturer\": \"FTDI\", \"product\": "
                      "\"FT232R USB UART\", \"serial\": \"A10KXYZ\", \"links\": "
                      "[\"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KXYZ-if00-port0\"]"),
            std::string::npos)
      << json.out;
  // LineWith gives an empty string when nothing matches: ttyS1 has a file in /dev, but its type of
  // 0 must keep it out of the list.
  EXPECT_EQ(LineWith(json.out, "\"path\": \"/dev/ttyS1\""), "");
}

TEST_F(FakeMachine, EnvironmentComesBeforeTheFileAndTheFileBeforeTheDefault) {
  // COM1 is set in both places, COM2 in the file alone and COM3 in neither, so each step of the
  // precedence has one port to show it.
  WritePortsFile("COM1=/dev/ttyUSB0\nCOM2=/dev/ttyACM0\n");
  const ProcessResult r = Ctl({"ports", "--json"}, {"M2100_COM1=/dev/ttyS0"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(LineWith(r.out, "\"Com1\"").find("\"device\": \"/dev/ttyS0\", \"from\": \"environment\""), std::string::npos);
  EXPECT_NE(LineWith(r.out, "\"Com2\"").find("\"device\": \"/dev/ttyACM0\", \"from\": \"ports file\""), std::string::npos);
  EXPECT_NE(LineWith(r.out, "\"Com3\"").find("\"device\": \"/dev/ttyS2\", \"from\": \"default\""), std::string::npos);
}

TEST_F(FakeMachine, MapWritesTheFileWholeAndTheNextRunReadsIt) {
  // No folder yet: --map makes it.
  ProcessResult r = Ctl({"ports", "--map", "com2", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KXYZ-if00-port0"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The name was given as "com2": case does not matter on input, the message says Com2, and the
  // file gets the COM2 spelling.
  EXPECT_EQ(r.out, "Com2 now leads to /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KXYZ-if00-port0 (written to " +
                       PortsFile() + ")\n");
  EXPECT_EQ(r.err, "");
  r = Ctl({"ports", "--map", "COM2", "/dev/ttyACM0"});
  ASSERT_EQ(r.status, 0) << r.err;
  // A device that is absent is worth a note but is no error, since an adapter may be plugged in
  // later. The line is written all the same.
  r = Ctl({"ports", "--map", "COM9", "/dev/ttyUSB4"});
  EXPECT_EQ(r.err, "m2100ctl: note: /dev/ttyUSB4 is not there now\n");
  // The second mapping of COM2 replaced its line instead of adding another, and COM9 went in after
  // it.
  EXPECT_EQ(Read(PortsFile()), "COM2=/dev/ttyACM0\nCOM9=/dev/ttyUSB4\n");
  struct stat st {};
  ASSERT_EQ(stat(PortsFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // Nothing but the file is left beside it.
  int entries = 0;
  // Counts names that do not begin with a dot, which leaves out "." and "..". The expected count
  // of 1 is ports.conf itself.
  if (DIR* d = opendir((config_ + "/VEK_RT_Com_M2100").c_str())) {
    while (dirent* e = readdir(d)) entries += e->d_name[0] != '.';
    closedir(d);
  }
  EXPECT_EQ(entries, 1);

  r = Ctl({"ports", "--json"});
  EXPECT_NE(LineWith(r.out, "\"Com2\"").find("\"device\": \"/dev/ttyACM0\", \"from\": \"ports file\""), std::string::npos);

  // The mapping succeeds with status 0, but runs in this environment would still use /dev/ttyUSB0,
  // so the note tells the user why the change seems to have no effect.
  r = Ctl({"ports", "--map", "COM2", "/dev/ttyS0"}, {"M2100_COM2=/dev/ttyUSB0"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "m2100ctl: note: M2100_COM2 is set in this environment and comes before the ports file\n");
}

// `args` is what follows "ports" on the command line. `err` is looked for as a part of the error
// text, so it may be a whole message or a fragment.
struct BadMap {
  const char* name;
  std::vector<std::string> args;
  const char* err;
};

class MapUsage : public FakeMachine, public ::testing::WithParamInterface<BadMap> {};

TEST_P(MapUsage, WritesNothingAndSaysWhy) {
  // A file with known content is there first, so that the final comparison shows it was left alone
  // and not merely never created.
  WritePortsFile("COM1=/dev/ttyUSB0\n");
  std::vector<std::string> args = {"ports"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  const ProcessResult r = Ctl(args);
  // A wrong command line exits with 2. The tests where the file itself cannot be changed expect 1.
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(GetParam().err), std::string::npos) << r.err;
  EXPECT_EQ(Read(PortsFile()), "COM1=/dev/ttyUSB0\n");
}

// COM21 is the first number past the range. In ControlCharacter the device text contains a
// newline: written as it is, it would put a second line, "COM3=/dev/ttyS0", into the file and map
// a port nobody asked for.
INSTANTIATE_TEST_SUITE_P(
    Ports, MapUsage,
    ::testing::Values(BadMap{"PastCom20", {"--map", "COM21", "/dev/ttyUSB0"}, "m2100ctl: --map takes COM1 to COM20 and a device, not \"COM21\"\n"},
                      BadMap{"Win32Name", {"--map", "\\\\.\\COM2", "/dev/ttyUSB0"}, "not \"\\\\.\\COM2\""},
                      BadMap{"NoDevice", {"--map", "COM2", ""}, "m2100ctl: --map COM2: no device after '='\n"},
                      BadMap{"ControlCharacter", {"--map", "COM2", "/dev/tty\nCOM3=/dev/ttyS0"}, "control character"},
                      BadMap{"OnlyOneValue", {"--map", "COM2"}, "m2100ctl: "},
                      BadMap{"WithJson", {"--json", "--map", "COM2", "/dev/ttyS0"}, "do not go together"}),
    [](const auto& info) { return std::string(info.param.name); });

// ttyUSB0 has a by-id link: the mapping is written as asked, and the note
// shows the line that keeps to this adapter after a replug. ttyACM0 has
// none, so nothing is said.
// The unit reads /etc/VEK_RT_Com_M2100/ports.conf as a user of its own:
// the folders --map makes, and the file, are for everyone to read, whatever
// the administrator's umask.
TEST_F(FakeMachine, MapMakesFoldersAndAFileThatAnotherUserMayRead) {
  // The client inherits this umask. Left to it, folders asked for as 0755 would become 0700 and a
  // file asked for as 0644 would become 0600, so the modes below show that the client sets them
  // itself. The old value is restored before the first ASSERT, so a failure cannot carry 077 over
  // into later tests.
  const mode_t saved = umask(077);
  const ProcessResult r = Ctl({"ports", "--map", "COM2", "/dev/ttyACM0"});
  umask(saved);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const auto& [path, mode] : std::vector<std::pair<std::string, mode_t>>{
           {config_, 0755}, {config_ + "/VEK_RT_Com_M2100", 0755}, {PortsFile(), 0644}}) {
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_mode & 0777, mode) << path;
  }
  if (geteuid() != 0) return;  // the other user's read needs root to become them
  // Reading as another user exercises the whole path, including the search permission on each
  // folder that leads to the file, which the mode checks cover one by one.
  const ProcessResult other = Ctl({"ports", "--json"}, {}, true);
  EXPECT_EQ(other.err, "");
  EXPECT_NE(LineWith(other.out, "\"Com2\"").find("\"device\": \"/dev/ttyACM0\", \"from\": \"ports file\""),
            std::string::npos)
      << other.out;
}

TEST_F(FakeMachine, MapToATtyUsbWithAByIdLinkShowsTheLinkToMapInstead) {
  ProcessResult r = Ctl({"ports", "--map", "COM2", "/dev/ttyUSB0"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "m2100ctl: note: /dev/ttyUSB0 may name another adapter after a replug; "
            "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KXYZ-if00-port0 names this one whichever socket it is "
            "in:\n"
            "  m2100ctl ports --map COM2 /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KXYZ-if00-port0\n");
  // The note is advice: the file holds the name the user typed, not the by-id link.
  EXPECT_EQ(Read(PortsFile()), "COM2=/dev/ttyUSB0\n");
  r = Ctl({"ports", "--map", "COM3", "/dev/ttyACM0"});
  EXPECT_EQ(r.err, "");
}

TEST_F(FakeMachine, MapWhenTheFileCannotBeWrittenLeavesItAsItWas) {
  // Where the folder should be, a file.
  Write(config_, "");
  // config_ is a plain file here, so making a folder below it fails with ENOTDIR, the "Not a
  // directory" in the message.
  ProcessResult r = Ctl({"ports", "--map", "COM2", "/dev/ttyS0"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "m2100ctl: COM2 not mapped: cannot make the folder " + config_ +
                       "/VEK_RT_Com_M2100: Not a directory\n");
  // The file has to go before WritePortsFile can make a real folder of the same name.
  unlink(config_.c_str());

  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the client as another user";
  // A folder this user may not write in.
  WritePortsFile("# mine\nCOM1=/dev/ttyUSB0\n");
  // The folder belongs to the user running the test and gives others no write access, so the other
  // user can read the present file but cannot put a new one in its place.
  r = Ctl({"ports", "--map", "COM1", "/dev/ttyS0"}, {}, true);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "m2100ctl: COM1 not mapped: cannot write in " + config_ + "/VEK_RT_Com_M2100: Permission denied\n");
  EXPECT_EQ(Read(PortsFile()), "# mine\nCOM1=/dev/ttyUSB0\n");
}

struct LinkCase {
  const char* name;
  bool absolute;  // the link's text: the target's whole path, or a path from the link's folder
  bool targetThere;
};

class MapThroughALink : public FakeMachine, public ::testing::WithParamInterface<LinkCase> {};

// A dotfile set-up keeps the ports file elsewhere and links to it: --map
// changes the target, whole, and keeps the link.
TEST_P(MapThroughALink, ChangesTheTargetAndKeepsTheLink) {
  // The target's folder lies beside config_ under the temporary folder, so "../../dotfiles" from
  // the folder of the ports file leads to it.
  MakeFolders(top_.Path() + "/dotfiles");
  MakeFolders(config_ + "/VEK_RT_Com_M2100");
  const std::string target = top_.Path() + "/dotfiles/ports.conf";
  if (GetParam().targetThere) Write(target, "# mine\nCOM2=/dev/ttyS1\n");
  Link(GetParam().absolute ? target : "../../dotfiles/ports.conf", PortsFile());

  const ProcessResult r = Ctl({"ports", "--map", "COM2", "/dev/ttyACM0"});
  ASSERT_EQ(r.status, 0) << r.err;
  struct stat st {};
  // lstat looks at the link itself; stat would follow it and report a plain file whether or not
  // the link had survived.
  ASSERT_EQ(lstat(PortsFile().c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a file";
  // With a target in place, its comment line must be kept and its COM2 line changed. Without one,
  // the file is created where the link points and holds just the new line.
  EXPECT_EQ(Read(target), GetParam().targetThere ? "# mine\nCOM2=/dev/ttyACM0\n" : "COM2=/dev/ttyACM0\n");
  // Nothing left beside the link or the target.
  for (const std::string& folder : {config_ + "/VEK_RT_Com_M2100", top_.Path() + "/dotfiles"}) {
    int entries = 0;
    if (DIR* d = opendir(folder.c_str())) {
      while (dirent* e = readdir(d)) entries += e->d_name[0] != '.';
      closedir(d);
    }
    // One entry in each folder: the link in the first, the real file in the second.
    EXPECT_EQ(entries, 1) << folder;
  }
  // Reads the mapping back through the link, so reading and writing must agree on which file is
  // meant.
  EXPECT_NE(LineWith(Ctl({"ports", "--json"}).out, "\"Com2\"").find("\"device\": \"/dev/ttyACM0\""), std::string::npos);
}

// ToAFileNotThereYet starts with a dangling link, where opening the ports file fails although its
// name is already taken.
INSTANTIATE_TEST_SUITE_P(
    Ports, MapThroughALink,
    ::testing::Values(LinkCase{"Relative", false, true}, LinkCase{"Absolute", true, true},
                      LinkCase{"ToAFileNotThereYet", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Something that is no plain file at the ports file's place: a FIFO no one
// writes to, a device, a folder. The client is not held up, says what is
// there, and maps nothing from it.
TEST_F(FakeMachine, WhatIsNoPlainFileIsNotReadAndNeverHoldsTheStart) {
  // `what` is the wording the warning must use, and `make` puts such a thing at the path it is
  // given.
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
  };
  for (const Case& c : {Case{"a FIFO", [](const std::string& at) { ASSERT_EQ(mkfifo(at.c_str(), 0644), 0); }},
                        Case{"a device", [](const std::string& at) { Link("/dev/null", at); }},
                        Case{"a folder", [](const std::string& at) { ASSERT_EQ(mkdir(at.c_str(), 0755), 0); }}}) {
    MakeFolders(config_ + "/VEK_RT_Com_M2100");
    c.make(PortsFile());
    // Started on its own instead of through Ctl, so that the first line can be awaited with a
    // limit. Opening a FIFO for reading normally blocks until some writer opens it, and here none
    // ever does.
    SpawnedProcess ctl(M2100_CTL_PATH, {"ports"}, SpawnOptions{{"XDG_CONFIG_HOME=" + config_, "M2100_DEVICE_ROOT=" + root_}, "/"});
    // Its first line, within a bound: a client stuck at the open gives none.
    EXPECT_EQ(ctl.ReadLine(10000).rfind("Ports file: " + PortsFile(), 0), 0u) << c.what << ": the start was held up";
    // SIGKILL ends even a client stuck in an open, so Finish can collect it. As the kill may come
    // right after the first line, the warning checked below has to be written before the listing
    // begins.
    ctl.Stop(SIGKILL);
    const ProcessResult r = ctl.Finish();
    EXPECT_NE(r.err.find("warning: " + PortsFile() + ": cannot be read (not a plain file but " + c.what +
                         "); no port is mapped from it\n"),
              std::string::npos)
        << c.what << ": " << r.err;
    // unlink removes the FIFO or the link (not /dev/null behind it) and fails on a folder, which
    // rmdir then removes. Either way the place is free for the next case.
    unlink(PortsFile().c_str());
    rmdir(PortsFile().c_str());
  }
}

// A file of garbage gives ten warnings and the count of the rest, not a
// screenful.
TEST_F(FakeMachine, WarningsStopAtTenAndCountTheRest) {
  std::string garbage;
  // Forty bad lines: the first ten get a warning each, and the remaining 30 share the closing
  // line, 11 lines in all.
  for (int i = 0; i < 40; ++i) garbage += "\x01\x02 garbage\n";
  WritePortsFile(garbage + "COM2=/dev/ttyACM0\n");
  const ProcessResult r = Ctl({"ports"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.err);
  ASSERT_EQ(lines.size(), 11u) << r.err;
  EXPECT_EQ(lines[9], "warning: " + PortsFile() + ":10: not COM<n>=DEVICE; line ignored");
  EXPECT_EQ(lines[10], "warning: ... and 30 more");
  EXPECT_NE(LineWith(r.out, "Com2 ").find("/dev/ttyACM0"), std::string::npos) << r.out;
}

// UTF-16, as PowerShell 5's '>' writes: one warning, and --map does not
// add a UTF-8 line to it.
TEST_F(FakeMachine, AUtf16FileGetsOneWarningAndIsNotWrittenInto) {
  std::string utf16 = "\xFF\xFE";
  // Little-endian UTF-16 after its byte order mark FF FE: an ASCII character is its own byte
  // followed by a zero byte. The braces matter, since std::string(ch, '\0') would mean ch copies
  // of a zero byte.
  for (const char ch : std::string("COM2=/dev/ttyACM0\r\nCOM3=/dev/ttyUSB0\r\n")) utf16 += std::string{ch, '\0'};
  WritePortsFile(utf16);
  ProcessResult r = Ctl({"ports"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.err);
  ASSERT_EQ(lines.size(), 1u) << r.err;
  EXPECT_EQ(lines[0].rfind("warning: " + PortsFile() + ": not UTF-8 text", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("save it as UTF-8"), std::string::npos) << lines[0];
  r = Ctl({"ports", "--map", "COM4", "/dev/ttyS0"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("save it as UTF-8"), std::string::npos) << r.err;
  // Byte for byte the same: adding to it would have left a file in two encodings at once.
  EXPECT_EQ(Read(PortsFile()), utf16);
}

TEST(PortsFileInUse, ThePortRunOpensTheMappedDeviceAndWarnsOnceAboutABadLine) {
  SimProcess sim;
  ASSERT_TRUE(sim.Start({"--baud", "0"})) << sim.Error();
  TempDir config;
  MakeFolders(config.Path() + "/VEK_RT_Com_M2100");
  // The first line lacks its '=' and is refused; the second maps the same port properly. The port
  // has to open through the second line while the first is still reported.
  Write(config.Path() + "/VEK_RT_Com_M2100/ports.conf", "COM4 " + sim.Device() + "\nCOM4=" + sim.Device() + "\n");
  const ProcessResult r =
      RunProcess(M2100_CTL_PATH, {"--no-log", "--port", "com4", "get-all"}, {"XDG_CONFIG_HOME=" + config.Path()});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // Compared whole, so a second reading of the file that repeated the warning would fail here.
  EXPECT_EQ(r.err, "warning: " + config.Path() + "/VEK_RT_Com_M2100/ports.conf:1: not COM<n>=DEVICE; line ignored\n");
  ASSERT_FALSE(Lines(r.out).empty());
  // The client's message that the serial port was opened, expected before any output of the
  // command.
  EXPECT_EQ(Lines(r.out)[0], "打开串口成功！");
}

}  // namespace

namespace {

// Names are resolved once: a mapping that leads to another COM name does not
// follow that COM's own mapping. On POSIX a COM name is no device, so the
// line is refused, and the listing and the open agree on the default device.
TEST(PortsFileInUse, TheListingAndTheOpenAgreeOnAMappingToAComName) {
  // COM20 defaults to /dev/ttyS19, and this test runs without a fake device root, so a real port
  // of that name would be opened.
  if (access("/dev/ttyS19", F_OK) == 0) GTEST_SKIP() << "this machine has a /dev/ttyS19 of its own; not opened";
  SimProcess sim;
  ASSERT_TRUE(sim.Start({"--baud", "0"})) << sim.Error();
  TempDir config;
  MakeFolders(config.Path() + "/VEK_RT_Com_M2100");
  const std::string file = config.Path() + "/VEK_RT_Com_M2100/ports.conf";
  // COM5 leads to a working simulator. If COM20 were resolved a second time through COM5, the open
  // below would succeed, so its failure shows that the names are not chained.
  Write(file, "COM20=\\\\.\\COM5\nCOM5=" + sim.Device() + "\n");
  const std::string warning = "warning: " + file +
                              ":1: \"\\\\.\\COM5\" is a COM name, not a device of this system (give the device's "
                              "path); line ignored\n";

  ProcessResult r = RunProcess(M2100_CTL_PATH, {"ports"}, {"XDG_CONFIG_HOME=" + config.Path()});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string com20;
  for (const auto& line : Lines(r.out)) {
    // Matched at the start of the line with a space after the name, so that the row for the port
    // is taken and not a line that mentions it.
    if (line.rfind("Com20 ", 0) == 0) com20 = line;
  }
  EXPECT_NE(com20.find("/dev/ttyS19"), std::string::npos) << com20;
  EXPECT_NE(com20.find("default"), std::string::npos) << com20;
  EXPECT_NE(com20.find("no such device"), std::string::npos) << com20;
  EXPECT_NE(r.err.find(warning), std::string::npos) << r.err;

  r = RunProcess(M2100_CTL_PATH, {"--no-log", "--port", "COM20", "get-all"}, {"XDG_CONFIG_HOME=" + config.Path()});
  EXPECT_EQ(r.status, 1);
  ASSERT_FALSE(Lines(r.out).empty()) << r.err;
  // The message that opening the port failed. The error text then names the default device, the
  // same one the listing showed.
  EXPECT_EQ(Lines(r.out)[0], "打开串口失败!");
  EXPECT_EQ(r.err, warning + "m2100ctl: cannot open COM20 (/dev/ttyS19): no such device (No such file or directory)\n");

  // --map applies the same rule before anything is written: a COM name as the device is refused as
  // a usage error with status 2, in lower case too.
  r = RunProcess(M2100_CTL_PATH, {"ports", "--map", "COM3", "com5"}, {"XDG_CONFIG_HOME=" + config.Path()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "m2100ctl: --map COM3: \"com5\" is a COM name, not a device of this system (give the "
                   "device's path)\n");
}

}  // namespace
