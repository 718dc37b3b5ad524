// The service tests' fixture: a simulator on a pseudo-terminal behind a
// link in the test's own folder, and m2100d on it, both children of the
// test; and what the simulator's frame log shows of the line.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/daemon_process.h"
#include "tests/support/http_client.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_dir.h"

using Json = nlohmann::json;

inline Json Parse(const std::string& text) { return Json::parse(text, nullptr, false); }

// A connection to `port` on 127.0.0.1; -1 when refused.
inline int ConnectTo(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A connection to `port` on 127.0.0.1 whose receive buffer is small, so
// that a peer that sends to it and is never read fills it soon; -1 when
// it cannot connect.
inline int SmallBufferClient(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  const int small = 2048;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A WebSocket client that shakes hands and then never reads, on a small
// receive window.
inline int StalledSocketClient(int port) {
  const int fd = SmallBufferClient(port);
  if (fd < 0) return -1;
  const std::string upgrade = HttpRequestText("GET", "/api/ws", port, "",
                                              {{"Connection", "Upgrade"},
                                               {"Upgrade", "websocket"},
                                               {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="},
                                               {"Sec-WebSocket-Version", "13"}});
  (void)send(fd, upgrade.data(), upgrade.size(), MSG_NOSIGNAL);
  return fd;
}

// Reads what is there until the server ends the connection; false if it
// has not within 10 s of quiet.
inline bool EndedByServer(int fd) {
  char buffer[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) return false;
    if (recv(fd, buffer, sizeof buffer, 0) <= 0) return true;
  }
}

class ServiceTest : public ::testing::Test {
 protected:
  std::string Line() const { return dir_.Path() + "/line"; }

  void StartSim(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--baud", "0", "--link", Line()};
    args.insert(args.end(), extra.begin(), extra.end());
    ASSERT_TRUE(sim_.Start(args)) << sim_.Error();
  }

  // No idle poll unless asked: what goes over the line is then only what
  // the test asks for.
  void StartDaemon(std::vector<std::string> extra = {"--poll", "0"}) {
    std::vector<std::string> args = {"--port", Line(), "--no-log"};
    args.insert(args.end(), extra.begin(), extra.end());
    ASSERT_TRUE(daemon_.Start(args)) << daemon_.Error();
  }

  int Port() const { return daemon_.Port(); }

  Json State() { return Parse(HttpGet(Port(), "/api/state").body); }

  // Asks for the state until its line is `word`, at most 300 times, 100 ms
  // apart (the line is reopened with a back-off of up to 5 s).
  bool WaitForLine(const std::string& word) {
    for (int i = 0; i < 300; ++i) {
      const Json state = State();
      if (state.is_object() && state["line"]["state"] == word) return true;
      poll(nullptr, 0, 100);
    }
    return false;
  }

  // The number of the last exchange recorded, paging through the record
  // (each answer gives at most 500).
  std::uint64_t TrafficLast() {
    std::uint64_t last = 0;
    for (;;) {
      const Json page = Parse(HttpGet(Port(), "/api/traffic?since=" + std::to_string(last)).body);
      const std::uint64_t next = page.is_object() ? page.value("last", last) : last;
      if (next == last) return last;
      last = next;
    }
  }

  TempDir dir_;
  SimProcess sim_;
  DaemonProcess daemon_;
};

// What the simulator's frame log shows of the line: frames received ("rx")
// and answers sent ("tx") in the order they went, and bytes that made no
// whole frame ("skipped").
struct FrameLogSummary {
  int requests = 0;
  int crosspointSets = 0;
  // The source of the last crosspoint set of each destination (by its
  // index in the set, 1 to 4); 0 where none was set.
  int lastSource[5] = {0, 0, 0, 0, 0};
  std::vector<std::string> faults;  // what is not one whole request, then its answer
};

inline std::vector<std::uint8_t> HexWords(std::istringstream& words) {
  std::vector<std::uint8_t> bytes;
  std::string word;
  while (words >> word) bytes.push_back(static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)));
  return bytes;
}

// The requests in the simulator's frame log, in the order it took them,
// each as its bytes.
inline std::vector<std::vector<std::uint8_t>> RequestFrames(const std::string& path) {
  std::vector<std::vector<std::uint8_t>> frames;
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream words(line);
    std::string stamp, who, direction;
    words >> stamp >> who >> direction;
    if (direction == "rx") frames.push_back(HexWords(words));
  }
  return frames;
}

inline FrameLogSummary ReadFrameLog(const std::string& path) {
  FrameLogSummary summary;
  std::ifstream file(path);
  std::string line;
  bool answerDue = false;
  while (std::getline(file, line)) {
    std::istringstream words(line);
    std::string stamp, who, direction;
    words >> stamp >> who >> direction;
    if (direction == "rx") {
      const std::vector<std::uint8_t> frame = HexWords(words);
      // A whole request: STX, the count of what follows it, and a checksum
      // that brings the sum of every byte after STX to 0 modulo 256.
      unsigned sum = 0;
      for (std::size_t i = 1; i < frame.size(); ++i) sum += frame[i];
      const bool whole =
          frame.size() >= 6 && frame[0] == 0x02 && frame.size() == (frame[1] & 0x7Fu) + 3 && sum % 256 == 0;
      if (!whole) summary.faults.push_back("not a whole frame: " + line);
      if (answerDue) summary.faults.push_back("a request before the last one's answer: " + line);
      answerDue = true;
      ++summary.requests;
      // Set Crosspoint, as the frame of SET PGM 5 shows: 02 87 01 85 06 00 01 05 00 E7.
      if (frame.size() == 10 && frame[1] == 0x87 && frame[2] == 0x01 && frame[3] == 0x85) {
        ++summary.crosspointSets;
        if (frame[6] >= 1 && frame[6] <= 4) summary.lastSource[frame[6]] = frame[7];
      }
    } else if (direction == "tx") {
      if (!answerDue) summary.faults.push_back("an answer to no request: " + line);
      answerDue = false;
    } else {
      summary.faults.push_back(line);
    }
  }
  if (answerDue) summary.faults.push_back("the last request has no answer");
  return summary;
}
