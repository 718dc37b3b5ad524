#include "service/videohub/videohub_front_end.h"

#include <utility>

#include "service/core/journal.h"
#include "service/server/listener.h"
#include "service/videohub/videohub_session.h"

namespace {

// The connections of a Videohub listener: each a Videohub session, if its
// address is among those allowed.
class VideohubConnections : public ConnectionHandler {
 public:
  explicit VideohubConnections(std::shared_ptr<VideohubShared> shared) : shared_(std::move(shared)) {}

  void Start(tcp::socket socket, ClientPlaces::Id id) override {
    std::make_shared<VideohubSession>(std::move(socket), shared_, id)->Run();
  }

  // The protocol has no word for a refusal: the client is closed, and
  // connects again later as its reconnection does.
  std::string Refusal(const std::string&) const override { return {}; }

  bool Serves(const tcp::endpoint& peer) const override {
    const std::vector<AddressRange>& allow = shared_->options.allow;
    const std::string address = peer.address().to_string();
    if (allow.empty() || InAddressRanges(address, allow)) return true;
    WriteJournal(JournalPriority::kWarning, "m2100d: videohub " + EndpointText(Endpoint{address, peer.port()}) +
                                                " refused: not within --videohub-allow");
    return false;
  }

 private:
  std::shared_ptr<VideohubShared> shared_;
};

}  // namespace

std::string HostName() {
  boost::system::error_code ec;
  const std::string name = net::ip::host_name(ec);
  return ec ? std::string() : name;
}

VideohubFrontEnd::VideohubFrontEnd(Server& server, VideohubOptions options)
    : shared_(std::make_shared<VideohubShared>(server.Host(), std::move(options))) {}

VideohubFrontEnd::~VideohubFrontEnd() = default;

bool VideohubFrontEnd::Listen(std::string& error, std::vector<std::string>& bound) {
  return shared_->host.Listen(shared_->options.endpoints, "videohub", std::make_shared<VideohubConnections>(shared_),
                              false, error, bound);
}

void VideohubFrontEnd::OnState(const SwitcherState& state) {
  net::post(shared_->host.ioc, [shared = shared_, state] { shared->Seen(state); });
}
