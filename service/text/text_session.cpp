#include "service/text/text_session.h"

#include <cctype>
#include <utility>
#include <variant>

#include "service/core/command_outcome.h"
#include "service/server/client_token.h"
#include "service/server/line_submit.h"

namespace {

// A command line is short; a longer one ends the connection.
constexpr std::size_t kLongestLine = 512;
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

}  // namespace

TextSession::TextSession(tcp::socket&& socket, std::shared_ptr<TextShared> shared, ClientPlaces::Id id)
    : socket_(std::move(socket)), idle_(socket_.get_executor()), shared_(std::move(shared)), host_(shared_->host),
      slot_(host_, id, *this), client_(ClientName(socket_, "text")), input_(kLongestLine),
      writer_(socket_, host_.options.clientQueueBytes, [this] { Drop(); }),
      authorized_(host_.options.token.empty()) {}

TextSession::~TextSession() {
  shared_->subscribers.Leave(*this);
  gone_->store(true);
}

void TextSession::TakeLeave() {
  if (dropped_ || leaving_) return;
  leaving_ = true;
  idle_.cancel();
  Send(std::make_shared<const std::string>(std::string("ER ") + OutcomeOf(CommandStatus::Stopping).word +
                                           ": the service is stopping\r\n"));
  writer_.HangUpAfterWrite();
}

void TextSession::Send(std::shared_ptr<const std::string> line) {
  if (dropped_) return;
  writer_.Send(std::move(line), shared_from_this());
}

void TextSession::DoRead() {
  ArmIdle();
  auto self = shared_from_this();
  net::async_read_until(socket_, input_, &AtLineEnd,
                        [self](boost::system::error_code ec, std::size_t n) { self->OnRead(ec, n); });
}

void TextSession::ArmIdle() {
  const unsigned seconds = !authorized_ ? AuthSeconds(host_.options) : host_.options.idleSeconds;
  if (subscribed_) {
    idle_.cancel();
    return;
  }
  idle_.expires_after(std::chrono::seconds(seconds));
  idle_.async_wait([weak = weak_from_this()](boost::system::error_code ec) {
    if (ec) return;
    if (auto self = weak.lock()) self->Drop();
  });
}

void TextSession::OnRead(boost::system::error_code ec, std::size_t n) {
  idle_.cancel();
  // A line over the bound, the client gone or dropped.
  if (ec || dropped_) return Drop();
  // Taking leave: what the client sends now is not taken on.
  if (leaving_) return;
  std::string line(net::buffers_begin(input_.data()), net::buffers_begin(input_.data()) + n);
  input_.consume(n);
  const bool afterCarriageReturn = endedByCarriageReturn_;
  endedByCarriageReturn_ = line.back() == '\r';
  line.pop_back();
  if (afterCarriageReturn && line.empty() && !endedByCarriageReturn_) return DoRead();  // the LF of a CR LF
  if (first_ && LooksLikeHttp(line)) return Drop();
  first_ = false;
  if (!authorized_) return Authorize(line);
  OnLine(line);
}

void TextSession::OnLine(const std::string& line) {
  // A whole line, with the token where one is asked: a working client,
  // never closed for a newcomer.
  if (!subscribed_) slot_.Set(Standing::Active);
  auto read = ReadTextCommand(line);
  if (const auto* error = std::get_if<TextError>(&read)) return Answer("ER " + error->reason);
  if (const auto* request = std::get_if<TextRequest>(&read)) return Request(*request);
  RunCommand(std::get<Command>(std::move(read)));
}

void TextSession::Request(TextRequest request) {
  if (request == TextRequest::Get) return Answer("OK " + StateWords(host_.line->State()));
  if (request == TextRequest::Help) return Answer("OK " + TextHelp());
  if (request == TextRequest::Presets) return Answer(PresetsAnswer(host_.line->State()));
  if (!subscribed_ && !slot_.Set(Standing::Listening)) {
    return Answer("ER " + std::string(OutcomeOf(CommandStatus::Busy).word) + ": too many subscribers (" +
                  std::to_string(host_.places.Limits().subscribers) + ")");
  }
  subscribed_ = true;
  const SwitcherState state = host_.line->State();
  shared_->subscribers.Join(*this, state.seq);
  Answer("OK " + StateWords(state));
}

// The next line is read once this one is answered: a client's commands
// run in its order, one waiting at most.
void TextSession::RunCommand(Command command) {
  command.client = client_;
  command.gone = gone_;
  SubmitToLine(
      host_, std::move(command), shared_from_this(), [](const CommandResult& result) { return TextAnswer(result); },
      [](TextSession& self, const std::string& answer) { self.Answer(answer); });
}

void TextSession::Authorize(const std::string& line) {
  std::string verb = line.substr(0, 5);
  for (char& c : verb) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (verb != "AUTH ") {
    if (++linesBeforeAuth_ >= kMostLinesBeforeAuth) {
      Send(std::make_shared<const std::string>("ER unauthorized: give AUTH TOKEN first\r\n"));
      writer_.HangUpAfterWrite();
      return;
    }
    return Answer("ER unauthorized: give AUTH TOKEN first");
  }
  std::string token = line.substr(5);
  while (!token.empty() && token.front() == ' ') token.erase(0, 1);
  while (!token.empty() && token.back() == ' ') token.pop_back();
  if (!SameToken(host_.options.token, token)) {
    Send(std::make_shared<const std::string>("ER unauthorized: wrong token\r\n"));
    writer_.HangUpAfterWrite();
    return;
  }
  authorized_ = true;
  slot_.Set(Standing::Active);
  Answer("OK authorized");
}

void TextSession::Answer(const std::string& text) {
  Send(std::make_shared<const std::string>(text + "\r\n"));
  if (!dropped_ && !leaving_) DoRead();
}

void TextSession::Drop() {
  if (dropped_) return;
  dropped_ = true;
  writer_.Stop();
  gone_->store(true);
  idle_.cancel();
  shared_->subscribers.Leave(*this);
  boost::system::error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  slot_.Release();
}
