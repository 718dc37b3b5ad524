#include "service/server/client_token.h"

#include <cstddef>

bool SameToken(const std::string& expected, const std::string& given) {
  // Every byte of the expected token is looked at, whatever was given.
  unsigned difference = expected.size() == given.size() ? 0u : 1u;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const char other = i < given.size() ? given[i] : '\0';
    difference |= static_cast<unsigned char>(expected[i] ^ other);
  }
  return difference == 0 && !expected.empty();
}
