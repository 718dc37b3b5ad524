// The ports file's text: what it maps, what it warns about, and how a
// mapping is written into it.
#include <gtest/gtest.h>

#include "ports/port_map.h"
#include "ports/ports_file.h"

namespace {

TEST(PortsFile, MapsComNamesAndLeavesNotesAlone) {
  const PortsFile file = ParsePortsFile(
      "# the bench\n"
      "COM1=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K-if00-port0\n"
      "\n"
      "  com3 = rfc2217://rack-7:4001  \r\n"
      "COM20=/dev/ttyUSB9",  // no newline at the end
      "ports.conf");
  EXPECT_TRUE(file.warnings.empty());
  EXPECT_EQ(file.devices[1], "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K-if00-port0");
  EXPECT_EQ(file.devices[2], "");
  EXPECT_EQ(file.devices[3], "rfc2217://rack-7:4001");
  EXPECT_EQ(file.devices[20], "/dev/ttyUSB9");
}

struct MalformedCase {
  const char* name;
  std::string line;
  std::string warning;  // what follows "ports.conf:2: "
};

class MalformedLine : public ::testing::TestWithParam<MalformedCase> {};

// Each bad line is the second of three: the good lines around it still map,
// and the one warning names the file and the line.
TEST_P(MalformedLine, IsIgnoredWithOneWarning) {
  const PortsFile file = ParsePortsFile(std::string("COM1=/dev/ttyUSB0\n") + GetParam().line + "\nCOM2=/dev/ttyACM0\n",
                                        "ports.conf");
  ASSERT_EQ(file.warnings.size(), 1u);
  EXPECT_EQ(file.warnings[0], std::string("ports.conf:2: ") + GetParam().warning);
  EXPECT_EQ(file.devices[1], "/dev/ttyUSB0");
  EXPECT_EQ(file.devices[2], "/dev/ttyACM0");
  for (int n = 3; n <= COM_PORT_COUNT; ++n) EXPECT_EQ(file.devices[n], "") << n;
}

INSTANTIATE_TEST_SUITE_P(
    PortsFile, MalformedLine,
    ::testing::Values(MalformedCase{"NoEquals", "/dev/ttyUSB1", "not COM<n>=DEVICE; line ignored"},
                      MalformedCase{"PastCom20", "COM21=/dev/ttyUSB1", "\"COM21\" is not COM1 to COM20; line ignored"},
                      MalformedCase{"Com0", "COM0=/dev/ttyUSB1", "\"COM0\" is not COM1 to COM20; line ignored"},
                      MalformedCase{"Win32Name", "\\\\.\\COM3=/dev/ttyUSB1", "\"\\\\.\\COM3\" is not COM1 to COM20; line ignored"},
                      MalformedCase{"NotCom", "PORT3=/dev/ttyUSB1", "\"PORT3\" is not COM1 to COM20; line ignored"},
                      MalformedCase{"NoDevice", "COM3=", "no device after '='; line ignored"},
                      MalformedCase{"ControlCharacter", "COM3=/dev/tty\x01USB1", "the device holds a control character; line ignored"},
                      MalformedCase{"SecondMappingOfACom", "COM1=/dev/ttyUSB7", "COM1 is already mapped to /dev/ttyUSB0; line ignored"},
                      // What a terminal would take as commands is shown, not sent.
                      MalformedCase{"EscapesInTheName", "\x1b]0;pwned\x07\x1b[2J=/dev/ttyUSB1",
                                    "\"\\x1B]0;pwned\\x07\\x1B[2J\" is not COM1 to COM20; line ignored"},
                      // A line of garbage gives a line of warning, cut on a whole character.
                      MalformedCase{"ALongName", std::string(39, 'x') + "\xE6\xB5\x8B" + std::string(200, 'y') + "=/dev/x",
                                    "\"" + std::string(39, 'x') + "…\" is not COM1 to COM20; line ignored"}),
    [](const auto& info) { return std::string(info.param.name); });

// A mapping to a COM name: the system's own port where COM names are
// devices (Windows), a malformed line where they are not (POSIX).
TEST(PortsFile, AMappingToAComNameIsTheSystemsPortOnlyWhereComNamesAreDevices) {
  const std::string text = "COM3=COM5\nCOM4=\\\\.\\COM12\n";
  const PortsFile windows = ParsePortsFile(text, "ports.conf", true);
  EXPECT_TRUE(windows.warnings.empty());
  EXPECT_EQ(windows.devices[3], "COM5");
  EXPECT_EQ(windows.devices[4], "\\\\.\\COM12");
  const PortsFile posix = ParsePortsFile(text, "ports.conf", false);
  EXPECT_EQ(posix.warnings,
            (std::vector<std::string>{
                "ports.conf:1: \"COM5\" is a COM name, not a device of this system (give the device's path); line ignored",
                "ports.conf:2: \"\\\\.\\COM12\" is a COM name, not a device of this system (give the device's path); "
                "line ignored"}));
  EXPECT_EQ(posix.devices[3], "");
  EXPECT_EQ(posix.devices[4], "");
}

TEST(PortsFile, MappingReplacesTheFirstLineInPlaceAndKeepsTheRest) {
  const std::string before =
      "# bench 3\n"
      "COM2=/dev/ttyS1\n"
      "com2=/dev/ttyS9\n"
      "not a mapping\n"
      "COM12=tcp://127.0.0.1:4001\n";
  EXPECT_EQ(MapInPortsFile(before, 2, "/dev/ttyUSB0"),
            "# bench 3\n"
            "COM2=/dev/ttyUSB0\n"
            "# com2=/dev/ttyS9\n"
            "not a mapping\n"
            "COM12=tcp://127.0.0.1:4001\n");
  EXPECT_EQ(MapInPortsFile(before, 1, "/dev/ttyACM0"), before + "COM1=/dev/ttyACM0\n");
  EXPECT_EQ(MapInPortsFile("", 20, "COM7"), "COM20=COM7\n");
  // A last line without its newline gets one.
  EXPECT_EQ(MapInPortsFile("COM1=/dev/ttyS0", 3, "/dev/ttyS2"), "COM1=/dev/ttyS0\nCOM3=/dev/ttyS2\n");
}

TEST(PortsFile, WhatIsWrittenReadsBack) {
  std::string text = "# mine\nCOM5=/dev/ttyS4\n";
  text = MapInPortsFile(text, 5, "/dev/serial/by-id/usb-Prolific-if00-port0");
  text = MapInPortsFile(text, 6, "rfc2217://127.0.0.1:4001");
  const PortsFile file = ParsePortsFile(text, "ports.conf");
  EXPECT_TRUE(file.warnings.empty());
  EXPECT_EQ(file.devices[5], "/dev/serial/by-id/usb-Prolific-if00-port0");
  EXPECT_EQ(file.devices[6], "rfc2217://127.0.0.1:4001");
}

TEST(PortsFile, DevicesThatCannotBeWritten) {
  EXPECT_FALSE(CheckMappedDevice("/dev/ttyUSB0"));
  EXPECT_FALSE(CheckMappedDevice("C:\\ports\\a=b"));  // '=' after the first is the device's
  EXPECT_TRUE(CheckMappedDevice(""));
  EXPECT_TRUE(CheckMappedDevice("/dev/ttyUSB0\nCOM2=/dev/ttyS1"));
  EXPECT_TRUE(CheckMappedDevice(" /dev/ttyUSB0"));
}

// Notepad's byte-order mark before the first line is not part of "COM1".
TEST(PortsFile, AByteOrderMarkBeforeTheFirstLineIsSkipped) {
  const PortsFile file = ParsePortsFile("\xEF\xBB\xBF" "COM1=/dev/ttyUSB3\r\nCOM2=/dev/ttyUSB4\r\n", "ports.conf");
  EXPECT_TRUE(file.warnings.empty()) << file.warnings[0];
  EXPECT_EQ(file.devices[1], "/dev/ttyUSB3");
  EXPECT_EQ(file.devices[2], "/dev/ttyUSB4");
  // A mapping of that line is made in place, the mark kept.
  EXPECT_EQ(MapInPortsFile("\xEF\xBB\xBF" "COM1=/dev/ttyUSB3\n", 1, "/dev/ttyACM0"),
            "\xEF\xBB\xBF" "COM1=/dev/ttyACM0\n");
}

struct WideCase {
  const char* name;
  std::string bytes;
};

// `ascii` as UTF-16 without a mark: each byte with its NUL.
std::string Utf16(const std::string& ascii, bool littleEndian) {
  std::string out;
  for (const char c : ascii) out += littleEndian ? std::string{c, '\0'} : std::string{'\0', c};
  return out;
}

class WideText : public ::testing::TestWithParam<WideCase> {};

// What PowerShell 5's '>' writes: one warning that says what to do, not one
// per line full of NULs, and nothing mapped from it.
TEST_P(WideText, GetsOneWarningToSaveItAsUtf8) {
  const PortsFile file = ParsePortsFile(GetParam().bytes, "ports.conf");
  ASSERT_EQ(file.warnings.size(), 1u);
  const std::string& warning = file.warnings[0];
  EXPECT_EQ(warning.rfind("ports.conf: ", 0), 0u) << warning;
  EXPECT_NE(warning.find("save it as UTF-8"), std::string::npos) << warning;
  EXPECT_EQ(warning.find('\0'), std::string::npos);
  for (int n = 1; n <= COM_PORT_COUNT; ++n) EXPECT_EQ(file.devices[n], "") << n;
}

const std::string kLines = "COM1=/dev/ttyUSB0\r\nCOM2=x\r\n";

INSTANTIATE_TEST_SUITE_P(
    PortsFile, WideText,
    ::testing::Values(WideCase{"Utf16LittleEndianWithMark", "\xFF\xFE" + Utf16(kLines, true)},
                      WideCase{"Utf16BigEndianWithMark", "\xFE\xFF" + Utf16(kLines, false)},
                      WideCase{"Utf16WithoutMark", Utf16(kLines, true)},
                      WideCase{"Utf8MarkThenNuls", "\xEF\xBB\xBF" + Utf16(kLines, true)}),
    [](const auto& info) { return std::string(info.param.name); });

// A file of garbage: the first ten warnings are shown, and how many more.
TEST(PortsFile, ShownWarningsStopAtTenAndCountTheRest) {
  struct Case {
    int badLines;
    std::size_t shown;
    const char* last;
  };
  for (const Case& c : {Case{10, 10, "ports.conf:10: not COM<n>=DEVICE; line ignored"},
                        Case{11, 11, "... and 1 more"}, Case{500, 11, "... and 490 more"}}) {
    std::string text;
    for (int i = 0; i < c.badLines; ++i) text += "garbage\n";
    const PortMap map(ParsePortsFile(text, "ports.conf"));
    ASSERT_EQ(map.Warnings().size(), c.shown) << c.badLines;
    EXPECT_EQ(map.Warnings()[0], "ports.conf:1: not COM<n>=DEVICE; line ignored");
    EXPECT_EQ(map.Warnings()[9], "ports.conf:10: not COM<n>=DEVICE; line ignored");
    EXPECT_EQ(map.Warnings().back(), c.last) << c.badLines;
  }
}

}  // namespace
