/*
 * Shows where each Com leads and what state its device is in, or writes one new mapping.
 * RunPortsCommand picks the path: a mapping goes to Map and ends there, while a listing loads the
 * ports file, resolves and checks each Com, and hands the same rows and devices to PrintJson or
 * PrintTable. Results go to out, warnings and notes to err, so JSON output stays readable by
 * scripts.
 */
#include "cli/ports_command.h"

#include "cli/json_string.h"

#include <algorithm>
#include <cstdio>

#include "cli/offline_commands.h"
#include "ports/config_file.h"
#include "platform/exit_status.h"
#include "ports/device_survey.h"
#include "ports/port_map.h"

namespace {

struct ComRow {
  std::string name;  // "Com3", as the window lists it
  ComResolution resolution;
  DeviceCheck check;
};

std::string ProcessText(long pid, const std::string& name) {
  std::string text = "process " + std::to_string(pid);
  if (!name.empty()) text += ", " + name;
  return text;
}

// The first condition that holds names the state, so the order matters: a network line is not
// judged by the device fields, and a missing device is reported before any problem with opening
// it.
std::string StateText(const DeviceCheck& check) {
  if (check.network) return "network line, checked when opened";
  if (!check.exists) return "no such device";
  if (!check.otherProblem.empty()) return check.otherProblem;
  if (!check.accessProblem.empty()) return check.accessProblem;
  if (check.held) {
    // A negative process number means the holder is not known. With 812 and the name "term" the
    // text ends in "(process 812, term)".
    if (check.lockedBy < 0) return "held by another program";
    return "held by another program (" + ProcessText(check.lockedBy, check.lockedByName) + ")";
  }
  // Being open elsewhere without being held does not stop the device from being ready; it is only
  // mentioned.
  if (check.openIn >= 0) return "ready; also open in " + ProcessText(check.openIn, check.openInName);
  return "ready";
}

std::string Json(const std::string& text) { return JsonString(text); }

// An empty text stands for something not known, which scripts see as null and not as "".
std::string JsonOrNull(const std::string& text) { return text.empty() ? "null" : Json(text); }
std::string JsonPid(long pid) { return pid >= 0 ? std::to_string(pid) : "null"; }
const char* JsonBool(bool value) { return value ? "true" : "false"; }

// The JSON is put together by hand, so each text must pass through Json or JsonOrNull. The comma
// goes before each entry but the first, which keeps an empty list valid.
void PrintJson(const std::string& file, bool fileExists, const std::vector<ComRow>& rows,
               const std::vector<SerialDeviceInfo>& devices, std::ostream& out) {
  out << "{\n  \"portsFile\": " << JsonOrNull(file) << ",\n  \"portsFileExists\": " << JsonBool(fileExists)
      << ",\n  \"coms\": [";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ComRow& row = rows[i];
    const DeviceCheck& c = row.check;
    // True exactly when StateText gives a text beginning with "ready"; a state added there needs
    // its condition here too.
    const bool ready = !c.network && c.exists && c.otherProblem.empty() && c.accessProblem.empty() && !c.held;
    // Null means that the question does not apply, not that the answer is no: "exists" is null for
    // a network line, "mayOpen" for a missing device as well.
    out << (i ? "," : "") << "\n    {\"com\": " << Json(row.name) << ", \"device\": " << Json(row.resolution.device)
        << ", \"from\": " << Json(PortSourceName(row.resolution.source)) << ", \"network\": " << JsonBool(c.network)
        << ", \"exists\": " << (c.network ? "null" : JsonBool(c.exists))
        << ", \"mayOpen\": " << (c.network || !c.exists ? "null" : JsonBool(c.accessProblem.empty()))
        << ", \"held\": " << JsonBool(c.held) << ", \"heldBy\": " << JsonPid(c.lockedBy)
        << ", \"heldByName\": " << JsonOrNull(c.lockedByName) << ", \"openIn\": " << JsonPid(c.openIn)
        << ", \"openInName\": " << JsonOrNull(c.openInName) << ", \"ready\": " << JsonBool(ready)
        << ", \"state\": " << Json(StateText(c)) << "}";
  }
  out << "\n  ],\n  \"devices\": [";
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const SerialDeviceInfo& d = devices[i];
    out << (i ? "," : "") << "\n    {\"path\": " << Json(d.path) << ", \"kind\": " << Json(d.kind)
        << ", \"driver\": " << JsonOrNull(d.driver) << ", \"vendorId\": " << JsonOrNull(d.vendorId)
        << ", \"productId\": " << JsonOrNull(d.productId) << ", \"manufacturer\": " << JsonOrNull(d.manufacturer)
        << ", \"product\": " << JsonOrNull(d.product) << ", \"serial\": " << JsonOrNull(d.serial) << ", \"links\": [";
    for (std::size_t k = 0; k < d.links.size(); ++k) out << (k ? ", " : "") << Json(d.links[k]);
    out << "]}";
  }
  out << "\n  ]\n}\n";
}

// Leaves at least two blanks behind the text and never cuts it: "COM" at width 5 gets four blanks,
// seven characters in all. Widths count bytes.
std::string Pad(const std::string& text, std::size_t width) {
  return text.size() >= width ? text + "  " : text + std::string(width - text.size() + 2, ' ');
}

// Parts that are empty are left out, so a bare UART may show just its path and kind. The product
// number is added only along with a vendor number.
std::string DeviceLine(const SerialDeviceInfo& d) {
  std::string line = d.path + "  " + (d.kind == "usb" ? "USB" : d.kind == "uart" ? "UART" : d.kind);
  if (!d.vendorId.empty()) line += " " + d.vendorId + ":" + d.productId;
  for (const std::string* part : {&d.manufacturer, &d.product}) {
    if (!part->empty()) line += "  " + *part;
  }
  if (!d.serial.empty()) line += "  serial " + d.serial;
  if (d.kind == "usb" && !d.driver.empty()) line += "  (" + d.driver + ")";
  return line;
}

void PrintTable(const std::string& file, bool fileExists, const std::vector<ComRow>& rows,
                const std::vector<SerialDeviceInfo>& devices, std::ostream& out) {
  out << "Ports file: " << (file.empty() ? "none (no home folder)" : file) << (fileExists ? "" : " (not there yet)")
      << "\n\n";
  // Starts at 6, the length of the heading "DEVICE", and grows to the longest device name.
  std::size_t deviceWidth = 6;
  for (const auto& row : rows) deviceWidth = std::max(deviceWidth, row.resolution.device.size());
  out << Pad("COM", 5) << Pad("DEVICE", deviceWidth) << Pad("FROM", 11) << "STATE\n";
  for (const auto& row : rows) {
    out << Pad(row.name, 5) << Pad(row.resolution.device, deviceWidth)
        << Pad(PortSourceName(row.resolution.source), 11) << StateText(row.check) << "\n";
  }
  out << "\nSerial devices on this machine:\n";
  if (devices.empty()) out << "  none found\n";
  for (const auto& d : devices) {
    out << "  " << DeviceLine(d) << "\n";
    for (const auto& link : d.links) out << "      " << link << "\n";
  }
  out << "\nMap a Com to one: m2100ctl ports --map COM<n> DEVICE\n";
}

// Both arguments are checked before the file is written. What follows the write only adds notes on
// err: the mapping is saved by then, and the status stays EXIT_OK.
int Map(const PortsOptions& options, const std::string& file, std::ostream& out, std::ostream& err) {
  const std::string& name = options.map[0];
  const std::string& device = options.map[1];
  const int n = PlainComNumber(name);
  if (n < 1 || n > COM_PORT_COUNT) {
    err << "m2100ctl: --map takes COM1 to COM" << COM_PORT_COUNT << " and a device, not \"" << name << "\"\n";
    return EXIT_USAGE;
  }
  if (auto problem = CheckMappedDevice(device)) {
    err << "m2100ctl: --map COM" << n << ": " << *problem << "\n";
    return EXIT_USAGE;
  }
  // A bad argument is a usage error, but a file that cannot be changed is a failure, so scripts
  // can tell the two apart.
  if (auto problem = MapPortInFile(file, n, device)) {
    err << "m2100ctl: COM" << n << " not mapped: " << *problem << "\n";
    return EXIT_FAILED;
  }
  out << "Com" << n << " now leads to " << device << " (written to " << file << ")\n";
  // The mapping is written all the same, but has no effect while the variable is set: for COM3
  // that is M2100_COM3.
  if (EnvironmentText("M2100_COM" + std::to_string(n))) {
    err << "m2100ctl: note: M2100_COM" << n << " is set in this environment and comes before the ports file\n";
  }
  // A missing device is no error, so a Com can be mapped before its adapter is plugged in.
  const DeviceCheck check = CheckDevice(device, options.deviceRoot);
  if (!check.network && !check.exists) err << "m2100ctl: note: " << device << " is not there now\n";
  // ttyUSB<k> and ttyACM<k> are numbered as adapters come: after a replug
  // the same name may be another adapter. A by-id link names this one.
  if (device.rfind("/dev/ttyUSB", 0) == 0 || device.rfind("/dev/ttyACM", 0) == 0) {
    for (const SerialDeviceInfo& info : ListSerialDevices(options.deviceRoot)) {
      // Without a link there is no steadier name to offer, so no note is printed.
      if (info.path != device || info.links.empty()) continue;
      err << "m2100ctl: note: " << device << " may name another adapter after a replug; " << info.links[0]
          << " names this one whichever socket it is in:\n"
          << "  m2100ctl ports --map COM" << n << " " << info.links[0] << "\n";
    }
  }
  return EXIT_OK;
}

}  // namespace

int RunPortsCommand(const PortsOptions& options, std::ostream& out, std::ostream& err) {
  const std::string file = PortsFilePath();
  // Handled before the ports file is loaded for listing, so a mapping run prints no table.
  if (options.map.size() == 2) return Map(options, file, out, err);

  PortsFile ports = LoadPortsFile(file);
  for (const auto& warning : WarningsToShow(ports.warnings)) err << "warning: " << warning << "\n";
  // Must be read before the move below, which hands the contents of ports to the map.
  const bool fileExists = ports.exists;
  const PortMap map(std::move(ports));

  std::vector<ComRow> rows;
  for (int n = 1; n <= COM_PORT_COUNT; ++n) {
    // The check starts out empty because it needs the device that Resolve has just put into the
    // row.
    ComRow row{"Com" + std::to_string(n), map.Resolve(n), {}};
    row.check = CheckDevice(row.resolution.device, options.deviceRoot);
    rows.push_back(std::move(row));
  }
  const std::vector<SerialDeviceInfo> devices = ListSerialDevices(options.deviceRoot);
  if (options.json) {
    PrintJson(file, fileExists, rows, devices, out);
  } else {
    PrintTable(file, fileExists, rows, devices, out);
  }
  // A listing succeeds even when devices are missing or held; scripts have to read the states, not
  // the exit status.
  return EXIT_OK;
}
