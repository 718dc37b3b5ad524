#include "service/token.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <random>
#include <string>

#include "platform/open_file.h"

namespace {

constexpr std::size_t kShortestToken = 16;
constexpr std::size_t kLongestToken = 255;
// The longest first line read whole, blanks around the token included.
constexpr std::size_t kLongestLine = 4096;

}  // namespace

std::string NewToken() {
  std::string token;
  static const char kDigits[] = "0123456789abcdef";
  // The standard library reports a system without a random source by
  // throwing; here that is an empty token, which the caller reports.
  try {
    std::random_device random;
    for (int i = 0; i < 4; ++i) {
      const std::uint32_t word = random();
      for (int shift = 28; shift >= 0; shift -= 4) token += kDigits[(word >> shift) & 0xF];
    }
  } catch (const std::exception&) {
    return std::string();
  }
  return token;
}

bool ReadTokenFile(const std::string& path, std::string& token, std::string& error) {
  // A token others can read is no secret: refuse it rather than serve.
  if (!TokenFilePrivate(path, error)) return false;
  std::FILE* file = OpenFile(path, "rb");
  if (file == nullptr) {
    error = std::strerror(errno);
    return false;
  }
  // The first line, whole; a longer one than a token could be is refused,
  // not cut short (a cut token would fail every client, without saying why).
  char line[kLongestLine] = {};
  const bool read = std::fgets(line, sizeof line, file) != nullptr;
  token = read ? line : "";
  const bool whole = token.empty() || token.back() == '\n' || std::feof(file) != 0;
  std::fclose(file);
  while (!token.empty() && std::strchr(" \t\r\n", token.back()) != nullptr) token.pop_back();
  while (!token.empty() && std::strchr(" \t", token.front()) != nullptr) token.erase(0, 1);
  if (!whole || token.size() > kLongestToken) {
    error = "its first line is longer than " + std::to_string(kLongestToken) + " characters, too long for a token";
    return false;
  }
  if (token.size() < kShortestToken) {
    error = "it holds no token of 16 characters or more (m2100d --new-token FILE makes one)";
    return false;
  }
  return true;
}
