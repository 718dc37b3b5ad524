// A Videohub client: the full dump when it connects, then every block it
// sends answered ACK or NAK at the block's empty line, at once (an ACK
// never waits for the line), and the changes the switcher confirmed, as
// blocks, for as long as it stays. Plain Asio; routes, locks and labels go
// to the line owner as the other ports' commands do.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <set>
#include <string>

#include "service/server/client_slot.h"
#include "service/server/session_host.h"
#include "service/server/socket_writer.h"
#include "service/videohub/videohub_blocks.h"
#include "service/videohub/videohub_front_end.h"

class VideohubSession;

// What the port's sessions share, on the I/O thread: the server, the
// options, who holds which lock, the state last seen, and the sessions
// that are told of its changes. Each session renders its own changes: the
// locks' block differs from client to client.
struct VideohubShared {
  VideohubShared(SessionHost& host, VideohubOptions options)
      : host(host), options(std::move(options)), locks(this->options.locks) {}

  // A change of state: the locks' owners follow the switcher's report,
  // then every session sends what changed.
  void Seen(const SwitcherState& state);

  SessionHost& host;
  VideohubOptions options;
  VideohubLocks locks;
  SwitcherState state;  // as last seen here; the line's events come in order
  std::set<VideohubSession*> sessions;
};

class VideohubSession : public std::enable_shared_from_this<VideohubSession>, public ClientSession {
 public:
  VideohubSession(tcp::socket&& socket, std::shared_ptr<VideohubShared> shared, ClientPlaces::Id id);
  ~VideohubSession();

  // The dump, then reading.
  void Run();

  void GiveUpPlace() override { Drop(); }
  // The device leaves ("Device present: false") after what is being sent,
  // then the hang-up: the protocol has no word of its own for a stop.
  void TakeLeave() override;
  // Sends what changed since the client was last told.
  void Show();

 private:
  enum class Asked { Route, Lock };
  // A route or lock line's command, with what the client is sent again
  // when it fails.
  struct Pending {
    Asked asked;
    int output;
  };

  void DoRead();
  void OnRead(boost::system::error_code ec, std::size_t n);
  void OnBlock(const VideohubBlock& block);
  // True when the block was taken (ACK sent); false for NAK.
  bool Request(const std::string& name, const VideohubBlock& block);
  bool Routes(const VideohubBlock& block);
  bool Locks(const VideohubBlock& block);
  // INPUT LABELS (not `outputs`) or OUTPUT LABELS with lines.
  bool Labels(const VideohubBlock& block, bool outputs);
  void Submit(Command command, Pending pending);
  void Answered(Pending pending, CommandStatus status);
  // A client that ended its side of the connection (nc does, at the end
  // of its input) is sent the answers to what it asked and the changes
  // they made, then closed.
  void EndOnceAnswered();
  void Send(std::string text);
  void Drop();

  tcp::socket socket_;
  std::shared_ptr<VideohubShared> shared_;
  SessionHost& host_;
  ClientSlot slot_;
  std::string client_;   // "videohub ADDR:PORT", the name in the traffic record
  std::string address_;  // ADDR: the locks' owner
  std::array<char, 4096> input_{};
  VideohubBlockReader reader_;
  SocketWriter writer_;
  VideohubView told_;
  bool preludeEnded_ = false;
  int waiting_ = 0;  // route and lock lines with the line owner, unanswered
  bool inputEnded_ = false;
  bool dropped_ = false;
  bool leaving_ = false;
  std::shared_ptr<std::atomic<bool>> gone_ = std::make_shared<std::atomic<bool>>(false);
};
