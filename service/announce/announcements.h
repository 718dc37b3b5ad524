// What m2100d announces by DNS-SD (announcer.h), worked out from where its
// front-ends listen. No system calls: the announcer's platform part does
// the announcing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One DNS-SD service: its type ("_http._tcp"), the port it is reached on,
// and its TXT strings ("path=/").
struct Announcement {
  std::uint16_t port = 0;
  std::string type;
  std::vector<std::string> txt;

  bool operator==(const Announcement& other) const {
    return port == other.port && type == other.type && txt == other.txt;
  }
};

// The panel: the HTTP front-end's own type and TXT.
constexpr char kHttpServiceType[] = "_http._tcp";
// A Videohub router, as its clients look for one.
constexpr char kVideohubServiceType[] = "_blackmagic._tcp";

// An announcement of `type` with `txt` for each port of `bound` ("SCHEME://ADDR:PORT",
// as the front-ends' Listen give them) of `scheme` that is bound to an
// address beyond loopback, each port once: an address of the machine's
// own is announced on every interface avahi-daemon serves. Nothing for a
// port bound to loopback only, nor for a word of another scheme.
std::vector<Announcement> AnnouncementsOf(const std::vector<std::string>& bound, const std::string& scheme,
                                          const std::string& type, const std::vector<std::string>& txt);

// The name the services go by: "M2100 LINE on HOST", LINE the last part of
// the line's name ("ttyUSB0" for /dev/ttyUSB0), cut to DNS-SD's 63 bytes
// without splitting a character.
std::string ServiceName(const std::string& line, const std::string& host);

// `name` cut to DNS-SD's 63 bytes without splitting a character.
std::string FittedServiceName(const std::string& name);
