// What the machine tells about a serial device and which ones it has, for
// `m2100ctl ports`. Every path handed in or out is the one the user sees;
// `root` (empty on a real machine) is a folder that stands in for / when
// the files are read, so that a test can lay out a fake /dev and /sys.
#pragma once

#include <string>
#include <vector>

struct DeviceCheck {
  bool network = false;       // a tcp:// or rfc2217:// line: not checked here
  bool exists = false;
  std::string accessProblem;  // why this user may not open it; empty when they may
  bool held = false;          // another program has it for itself
  long lockedBy = -1;         // that program's process id, or -1 when unknown
  long openIn = -1;           // a process holding it open without that, or -1
  std::string lockedByName, openInName;
  std::string otherProblem;   // the system's text when the check itself failed
};

DeviceCheck CheckDevice(const std::string& device, const std::string& root);

struct SerialDeviceInfo {
  std::string path;                // "/dev/ttyUSB0", "COM3"
  std::string kind;                // "usb", "uart", or the system's name for it
  std::string driver;              // "ftdi_sio", "cdc_acm", "serial8250"; may be empty
  std::string vendorId, productId; // USB ids in hex, "0403"
  std::string manufacturer, product, serial;
  std::vector<std::string> links;  // /dev/serial/by-id names leading to it
};

// In the order a person would read them: ttyS2 before ttyS10.
std::vector<SerialDeviceInfo> ListSerialDevices(const std::string& root);
