// Reads a log file back as lines, with each line's time stamp
// checked and cut off.
#pragma once

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

struct LogRead {
  std::vector<std::string> texts;   // the callers' texts
  bool wellFormed = true;           // every line ended in "--[stamp]\r\n"
};

inline LogRead SplitLog(const std::string& content) {
  static const std::regex kLine(R"(^(.*)--\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\]$)");
  LogRead read;
  std::size_t start = 0;
  while (start < content.size()) {
    const std::size_t end = content.find("\r\n", start);
    if (end == std::string::npos) {
      read.wellFormed = false;
      break;
    }
    const std::string line = content.substr(start, end - start);
    std::smatch m;
    if (std::regex_match(line, m, kLine)) {
      read.texts.push_back(m[1]);
    } else {
      read.wellFormed = false;
      read.texts.push_back(line);
    }
    start = end + 2;
  }
  return read;
}

inline LogRead ReadLogFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return SplitLog(s.str());
}
