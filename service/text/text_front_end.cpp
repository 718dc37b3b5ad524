/*
 * Joins the text port to the server: Listen registers a handler that starts a session per socket,
 * and OnState turns each state into one line for the subscribers. Front-end, handler and sessions
 * share one TextShared.
 */
#include "service/text/text_front_end.h"

#include <utility>

#include "service/core/command_outcome.h"
#include "service/server/listener.h"
#include "service/text/text_session.h"

namespace {

// The connections of a text listener: each a text session.
class TextConnections : public ConnectionHandler {
 public:
  explicit TextConnections(std::shared_ptr<TextShared> shared) : shared_(std::move(shared)) {}

  void Start(tcp::socket socket, ClientPlaces::Id id) override {
    // No reference is kept here; the session lives on through the shared pointer its pending read
    // holds.
    std::make_shared<TextSession>(std::move(socket), shared_, id)->Run();
  }

  std::string Refusal(const std::string& why) const override {
    return std::string("ER ") + OutcomeOf(CommandStatus::Busy).word + ": " + why + "\r\n";
  }

 private:
  std::shared_ptr<TextShared> shared_;
};

}  // namespace

TextFrontEnd::TextFrontEnd(Server& server, TextOptions options)
    : options_(std::move(options)), shared_(std::make_shared<TextShared>(server.Host())) {}

TextFrontEnd::~TextFrontEnd() = default;

bool TextFrontEnd::Listen(std::string& error, std::vector<std::string>& bound) {
  return shared_->host.Listen(options_.endpoints, "text", std::make_shared<TextConnections>(shared_), false, error,
                              bound);
}

void TextFrontEnd::OnState(const SwitcherState& state) {
  auto line = std::make_shared<const std::string>(StateLine(state));
  const std::uint64_t seq = state.seq;
  // The line is built before posting, since `state` is only a reference. The closure owns its copy
  // of `shared_`, so it does not depend on the front-end still existing.
  net::post(shared_->host.ioc, [shared = shared_, line, seq] { shared->subscribers.Broadcast(line, seq); });
}
