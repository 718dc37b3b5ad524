/*
 * Decides where a COM number leads, and reads and rewrites the ports file behind that decision.
 * LoadPortsFile turns the file into a PortsFile, ProcessPortMap keeps one loaded map for the whole
 * process, and Resolve and Problem ask for the environment variable on each call before relying on
 * it. MapPortInFile changes the disk alone, so a map already loaded keeps its earlier mappings.
 */
#include "ports/port_map.h"

#include <ostream>

#include "platform/console_text.h"
#include "ports/com_name.h"
#include "ports/config_file.h"

const char* PortSourceName(PortSource source) {
  switch (source) {
    case PortSource::kEnvironment: return "environment";
    case PortSource::kPortsFile: return "ports file";
    case PortSource::kDefault: break;
  }
  return "default";
}

ComResolution PortMap::Resolve(int n) const {
  if (auto mapped = EnvironmentText("M2100_COM" + std::to_string(n))) return {*mapped, PortSource::kEnvironment};
  // The range test must come before the index: devices has COM_PORT_COUNT + 1 slots, and slot 0 is
  // not used.
  if (n >= 1 && n <= COM_PORT_COUNT && !file_.devices[n].empty()) return {file_.devices[n], PortSource::kPortsFile};
  return {DefaultComDevice(n), PortSource::kDefault};
}

std::optional<std::string> PortMap::Problem(int n) const {
  if (file_.unreadable.empty() || EnvironmentText("M2100_COM" + std::to_string(n))) return std::nullopt;
  return file_.unreadable;
}

std::string PortsFileUnreadableText(const std::string& path, const std::string& reason) {
  return "the ports file " + path + " cannot be read (" + reason + ")";
}

PortsFile LoadPortsFile(const std::string& path) {
  if (path.empty()) return {};
  std::string text, error;
  switch (ReadTextFile(path, text, error)) {
    case FileRead::kRead: {
      PortsFile file = ParsePortsFile(text, path);
      file.exists = true;
      return file;
    }
    case FileRead::kMissing: return {};
    case FileRead::kFailed: break;
  }
  PortsFile unread;
  unread.exists = true;
  unread.unreadable = PortsFileUnreadableText(path, error);
  unread.warnings.push_back(path + ": cannot be read (" + error + "); no port is mapped from it");
  return unread;
}

const PortMap& ProcessPortMap() {
  // The initialiser runs once even when threads call together; the others wait for the finished
  // map.
  static const PortMap map = [] {
    PortMap loaded(LoadPortsFile(PortsFilePath()));
    for (const auto& warning : loaded.Warnings()) ConsoleErrors() << "warning: " << warning << "\n";
    ConsoleErrors().flush();
    return loaded;
  }();
  return map;
}

std::optional<std::string> MapPortInFile(const std::string& path, int n, const std::string& device) {
  if (path.empty()) return std::string("no place for the ports file (neither XDG_CONFIG_HOME nor HOME is set)");
  if (auto problem = CheckMappedDevice(device)) return problem;
  std::string text, error;
  // A missing file is no failure: text starts empty, and the result is a new file holding the one
  // mapping.
  if (ReadTextFile(path, text, error) == FileRead::kFailed) return path + " cannot be read: " + error;
  // Checked before the edit, which would otherwise splice a UTF-8 line into UTF-16 text.
  if (IsWideText(text)) return path + " is not UTF-8 text (UTF-16?): save it as UTF-8 first";
  return ReplaceTextFile(path, MapInPortsFile(text, n, device));
}
