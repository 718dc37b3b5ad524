// A text-port client: one command a line, answered "OK ..." or
// "ER <reason>", and after SUBSCRIBE a "STATE ..." line per change. Plain
// Asio; the commands go to the line owner as the API's do.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "service/server/client_slot.h"
#include "service/server/session_host.h"
#include "service/server/socket_writer.h"
#include "service/server/subscribers.h"
#include "service/text/text_commands.h"

// What the text port's sessions share: the server they run on and the
// clients after SUBSCRIBE. Held by the front-end and by every session.
struct TextShared {
  explicit TextShared(SessionHost& host) : host(host) {}

  SessionHost& host;
  Subscribers subscribers;
};

class TextSession : public std::enable_shared_from_this<TextSession>, public ClientSession, public Subscriber {
 public:
  TextSession(tcp::socket&& socket, std::shared_ptr<TextShared> shared, ClientPlaces::Id id);
  ~TextSession();

  void Run() { DoRead(); }

  void GiveUpPlace() override { Drop(); }
  // The stopping line, after any answer still being sent, then the hang-up.
  void TakeLeave() override;
  void Push(const std::shared_ptr<const std::string>& line) override { Send(line); }

 private:
  void Send(std::shared_ptr<const std::string> line);
  void DoRead();
  // A client that says nothing holds one of the few places: it is hung up
  // on after the idle time (the short one while the token is still owed).
  // A subscriber only listens and is never idle.
  void ArmIdle();
  void OnRead(boost::system::error_code ec, std::size_t n);
  void OnLine(const std::string& line);
  void Request(TextRequest request);
  void RunCommand(Command command);
  // Before anything else: "AUTH TOKEN". A wrong token ends the connection.
  void Authorize(const std::string& line);
  void Answer(const std::string& text);
  void Drop();

  tcp::socket socket_;
  net::steady_timer idle_;
  std::shared_ptr<TextShared> shared_;
  SessionHost& host_;
  ClientSlot slot_;
  std::string client_;
  net::streambuf input_;
  SocketWriter writer_;
  bool first_ = true;
  bool endedByCarriageReturn_ = false;  // the last line read ended with CR
  bool authorized_;
  bool dropped_ = false;
  bool leaving_ = false;  // told the service is stopping
  bool subscribed_ = false;
  int linesBeforeAuth_ = 0;
  std::shared_ptr<std::atomic<bool>> gone_ = std::make_shared<std::atomic<bool>>(false);
};
