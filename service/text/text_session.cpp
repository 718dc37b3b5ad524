// The text port for control systems: one command a line, answered "OK ..."
// or "ER <reason>", and after SUBSCRIBE a "STATE ..." line per change. Plain
// Asio; the commands go to the line owner as the API's do.
#include <cctype>
#include <deque>
#include <utility>
#include <variant>

#include "service/http/websocket_session.h"
#include "service/text/text_commands.h"
#include "service/token.h"

namespace {

// A command line is short; a longer one ends the connection.
constexpr std::size_t kLongestLine = 512;
constexpr int kSendBuffer = 64 * 1024;
// Lines other than AUTH a client may send before it is hung up on.
constexpr int kMostLinesBeforeAuth = 3;

// A line ends at CR, at LF or at CR LF: many control systems end theirs
// with CR alone. The read stops at either; the LF of a CR LF then comes as
// the end of an empty line, which OnRead passes over.
using InputIterator = net::buffers_iterator<net::streambuf::const_buffers_type>;
std::pair<InputIterator, bool> AtLineEnd(InputIterator begin, InputIterator end) {
  for (InputIterator i = begin; i != end; ++i) {
    if (*i == '\r' || *i == '\n') return {i + 1, true};
  }
  return {end, false};
}

const char* StatusWord(CommandStatus status) {
  switch (status) {
    case CommandStatus::Accepted:
      return "accepted";
    case CommandStatus::Refused:
      return "refused";
    case CommandStatus::NoReply:
      return "no-reply";
    case CommandStatus::LineDown:
      return "line-down";
    case CommandStatus::Invalid:
      return "invalid";
    case CommandStatus::BadReply:
      return "bad-reply";
    case CommandStatus::Busy:
      return "busy";
    case CommandStatus::Stopping:
      break;
  }
  return "stopping";
}

std::string TextAnswer(const CommandResult& result) {
  if (result.status == CommandStatus::Accepted) return "OK " + StateWords(result.state);
  return std::string("ER ") + StatusWord(result.status) + ": " + result.message;
}

}  // namespace

class TextSession : public std::enable_shared_from_this<TextSession>, public ClientSession {
 public:
  TextSession(tcp::socket&& socket, SharedState& shared, ClientPlaces::Id id)
      : socket_(std::move(socket)), idle_(socket_.get_executor()), shared_(shared), slot_(shared, id, *this),
        input_(kLongestLine), authorized_(shared.rules.token.empty()) {
    beast::error_code ec;
    const auto peer = socket_.remote_endpoint(ec);
    client_ = ec ? "text" : "text " + EndpointText(Endpoint{peer.address().to_string(), peer.port()});
    // As for a WebSocket: a fixed send buffer bounds a client that does not read.
    socket_.set_option(net::socket_base::send_buffer_size(kSendBuffer), ec);
  }
  ~TextSession() {
    shared_.subscribers.erase(this);
    gone_->store(true);
  }

  void Run() { DoRead(); }

  void GiveUpPlace() override { Drop(); }

  // The stopping line, after any answer still being sent, then the hang-up.
  void TakeLeave() override {
    if (dropped_ || leaving_) return;
    leaving_ = true;
    idle_.cancel();
    hangUpAfterWrite_ = true;
    Send(std::make_shared<const std::string>(std::string("ER ") + StatusWord(CommandStatus::Stopping) +
                                             ": the service is stopping\r\n"));
  }

  // A "STATE ..." line of state `seq`, unless the client has that state.
  void SendState(std::shared_ptr<const std::string> line, std::uint64_t seq) {
    if (seq <= subscribedSeq_) return;
    Send(std::move(line));
  }

  void Send(std::shared_ptr<const std::string> line) {
    if (dropped_) return;
    if (queuedBytes_ + line->size() > shared_.options.clientQueueBytes) {
      Drop();
      return;
    }
    queuedBytes_ += line->size();
    queue_.push_back(std::move(line));
    if (queue_.size() == 1) DoWrite();
  }

 private:
  void DoRead() {
    ArmIdle();
    net::async_read_until(socket_, input_, &AtLineEnd,
                          [self = shared_from_this()](beast::error_code ec, std::size_t n) { self->OnRead(ec, n); });
  }

  // A client that says nothing holds one of the few places: it is hung up
  // on after the idle time (the short one while the token is still owed).
  // A subscriber only listens and is never idle.
  void ArmIdle() {
    const unsigned seconds = !authorized_ ? AuthSeconds(shared_.options) : shared_.options.idleSeconds;
    if (subscribed_) {
      idle_.cancel();
      return;
    }
    idle_.expires_after(std::chrono::seconds(seconds));
    idle_.async_wait([weak = weak_from_this()](beast::error_code ec) {
      if (ec) return;
      if (auto self = weak.lock()) self->Drop();
    });
  }

  void OnRead(beast::error_code ec, std::size_t n) {
    idle_.cancel();
    if (ec || dropped_) {
      // A line over the bound, the client gone or dropped.
      Drop();
      return;
    }
    // Taking leave: what the client sends now is not taken on.
    if (leaving_) return;
    std::string line(net::buffers_begin(input_.data()), net::buffers_begin(input_.data()) + n);
    input_.consume(n);
    const bool afterCarriageReturn = endedByCarriageReturn_;
    endedByCarriageReturn_ = line.back() == '\r';
    line.pop_back();
    if (afterCarriageReturn && line.empty() && !endedByCarriageReturn_) {
      DoRead();  // the LF of a CR LF
      return;
    }
    if (first_ && LooksLikeHttp(line)) {
      Drop();
      return;
    }
    first_ = false;
    if (!authorized_) {
      Authorize(line);
      return;
    }
    // A whole line, with the token where one is asked: a working client,
    // never closed for a newcomer.
    if (!subscribed_) slot_.Set(Standing::Active);

    auto read = ReadTextCommand(line);
    if (const auto* error = std::get_if<TextError>(&read)) {
      Answer("ER " + error->reason);
    } else if (const auto* request = std::get_if<TextRequest>(&read)) {
      if (*request == TextRequest::Get) {
        Answer("OK " + StateWords(shared_.line->State()));
      } else if (*request == TextRequest::Subscribe) {
        if (!subscribed_ && !slot_.Set(Standing::Listening)) {
          return Answer("ER " + std::string(StatusWord(CommandStatus::Busy)) + ": too many subscribers (" +
                        std::to_string(shared_.places.Limits().subscribers) + ")");
        }
        shared_.subscribers.insert(this);
        subscribed_ = true;
        const SwitcherState state = shared_.line->State();
        subscribedSeq_ = state.seq;
        Answer("OK " + StateWords(state));
      } else {
        Answer("OK " + TextHelp());
      }
    } else {
      // The next line is read once this one is answered: a client's
      // commands run in its order, one waiting at most.
      Command command = std::get<Command>(std::move(read));
      command.client = client_;
      auto self = shared_from_this();
      command.gone = gone_;
      shared_.line->Submit(std::move(command), [self](const CommandResult& result) mutable {
        auto answer = TextAnswer(result);
        // The last reference must end on the I/O thread, not the line's.
        net::io_context& ioc = self->shared_.ioc;
        net::post(ioc, [self = std::move(self), answer] { self->Answer(answer); });
      });
      return;
    }
  }

  // Before anything else: "AUTH TOKEN". A wrong token ends the connection.
  void Authorize(const std::string& line) {
    std::string verb = line.substr(0, 5);
    for (char& c : verb) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (verb != "AUTH ") {
      if (++linesBeforeAuth_ >= kMostLinesBeforeAuth) {
        Send(std::make_shared<const std::string>("ER unauthorized: give AUTH TOKEN first\r\n"));
        hangUpAfterWrite_ = true;
        return;
      }
      return Answer("ER unauthorized: give AUTH TOKEN first");
    }
    std::string token = line.substr(5);
    while (!token.empty() && token.front() == ' ') token.erase(0, 1);
    while (!token.empty() && token.back() == ' ') token.pop_back();
    if (!SameToken(shared_.rules.token, token)) {
      Send(std::make_shared<const std::string>("ER unauthorized: wrong token\r\n"));
      hangUpAfterWrite_ = true;
      return;
    }
    authorized_ = true;
    slot_.Set(Standing::Active);
    Answer("OK authorized");
  }

  void Answer(const std::string& text) {
    Send(std::make_shared<const std::string>(text + "\r\n"));
    if (!dropped_ && !leaving_) DoRead();
  }

  void DoWrite() {
    net::async_write(socket_, net::buffer(*queue_.front()),
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnWrite(ec); });
  }

  void OnWrite(beast::error_code ec) {
    if (ec) {
      Drop();
      return;
    }
    queuedBytes_ -= queue_.front()->size();
    queue_.pop_front();
    if (!queue_.empty() && !dropped_) {
      DoWrite();
    } else if (hangUpAfterWrite_) {
      Drop();
    }
  }

  void Drop() {
    if (dropped_) return;
    dropped_ = true;
    gone_->store(true);
    idle_.cancel();
    shared_.subscribers.erase(this);
    beast::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    slot_.Release();
  }

  tcp::socket socket_;
  net::steady_timer idle_;
  SharedState& shared_;
  ClientSlot slot_;
  std::string client_;
  net::streambuf input_;
  std::deque<std::shared_ptr<const std::string>> queue_;
  std::size_t queuedBytes_ = 0;
  bool first_ = true;
  bool endedByCarriageReturn_ = false;  // the last line read ended with CR
  bool authorized_;
  bool hangUpAfterWrite_ = false;
  bool dropped_ = false;
  bool leaving_ = false;  // told the service is stopping
  bool subscribed_ = false;
  std::uint64_t subscribedSeq_ = 0;  // the state answered to SUBSCRIBE
  int linesBeforeAuth_ = 0;
  std::shared_ptr<std::atomic<bool>> gone_ = std::make_shared<std::atomic<bool>>(false);
};

void StartTextSession(tcp::socket socket, SharedState& shared, ClientPlaces::Id id) {
  std::make_shared<TextSession>(std::move(socket), shared, id)->Run();
}

void SharedState::BroadcastText(const std::shared_ptr<const std::string>& line, std::uint64_t seq) {
  const std::set<TextSession*> now = subscribers;
  for (TextSession* session : now) {
    if (subscribers.count(session) != 0) session->SendState(line, seq);
  }
}
