// The simulator as a stand-in for a serial device server: raw TCP, one
// client at a time.
#pragma once

#include <string>

class TcpListener {
 public:
  TcpListener() = default;
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  // Listens on "[HOST:]PORT" (HOST a name, an IPv4 address or a bracketed
  // IPv6 address; 127.0.0.1 when left out; PORT 0 picks a free one). Empty on
  // success, else what failed.
  std::string Listen(const std::string& where);
  // The name a console opens to reach it: "tcp://HOST:PORT".
  const std::string& Name() const { return name_; }
  // The next client's socket, or -1 once a stop signal has come (also one
  // that came just before the wait) or the listener failed.
  int Accept();
  // Whether a client is waiting to be taken.
  bool HasWaiting() const;
  // Refuses the clients waiting while one is served: each is accepted and
  // closed at once.
  void TurnAwayWaiting();

 private:
  int fd_ = -1;
  std::string name_;
};
