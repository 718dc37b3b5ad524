#include "platform/journal_stream.h"

#include <cerrno>
#include <cstdlib>

bool JournalStreamNames(const std::string& value, unsigned long long device, unsigned long long inode) {
  const std::size_t colon = value.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == value.size()) return false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (i != colon && (value[i] < '0' || value[i] > '9')) return false;
  }
  errno = 0;
  const unsigned long long givenDevice = std::strtoull(value.c_str(), nullptr, 10);
  const unsigned long long givenInode = std::strtoull(value.c_str() + colon + 1, nullptr, 10);
  return errno == 0 && givenDevice == device && givenInode == inode;
}
