/*
 * Turns the front-ends' listening addresses into distinct announcements, and builds service names
 * that fit in one DNS label.
 */
#include "service/announce/announcements.h"

#include <algorithm>

#include "service/server/endpoints.h"

namespace {

// DNS-SD's bound on an instance name: one DNS label.
constexpr std::size_t kMaxNameBytes = 63;

}  // namespace

std::vector<Announcement> AnnouncementsOf(const std::vector<std::string>& bound, const std::string& scheme,
                                          const std::string& type, const std::vector<std::string>& txt) {
  const std::string prefix = scheme + "://";
  std::vector<Announcement> announced;
  for (const std::string& url : bound) {
    if (url.rfind(prefix, 0) != 0) continue;
    const auto endpoint = ReadEndpoint(url.substr(prefix.size()));
    // An entry that yields no endpoint is skipped silently, just as a loopback one is.
    if (!endpoint || IsLoopbackAddress(endpoint->address)) continue;
    const Announcement a{endpoint->port, type, txt};
    // Two addresses on one port give equal values, and only the first is kept.
    if (std::find(announced.begin(), announced.end(), a) == announced.end()) announced.push_back(a);
  }
  return announced;
}

std::string ServiceName(const std::string& line, const std::string& host) {
  const std::size_t slash = line.find_last_of("/\\");
  // In "/dev/ttyUSB0" the last slash is at 4, so the name starts at 5.
  return FittedServiceName("M2100 " + (slash == std::string::npos ? line : line.substr(slash + 1)) + " on " + host);
}

std::string FittedServiceName(const std::string& name) {
  if (name.size() <= kMaxNameBytes) return name;
  // name[63] is the first byte dropped: a two-byte character at 62 and 63 moves the cut back to
  // 62.
  std::size_t cut = kMaxNameBytes;
  // Back to the start of a UTF-8 character: continuation bytes are 10xxxxxx.
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return name.substr(0, cut);
}
