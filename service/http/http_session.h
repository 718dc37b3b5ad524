// An HTTP client's connection: requests read within bounds, turned into
// plain calls (api_routes.h, page_routes.h) and answered; an upgrade at
// /api/ws becomes a WebSocket session that keeps the connection's place.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "service/http/api_json.h"
#include "service/http/api_routes.h"
#include "service/http/page_routes.h"
#include "service/http/shared_state.h"
#include "service/server/client_slot.h"

namespace beast = boost::beast;
namespace http = beast::http;

class HttpSession : public std::enable_shared_from_this<HttpSession>, public ClientSession {
 public:
  HttpSession(tcp::socket&& socket, std::shared_ptr<SharedState> shared, ClientPlaces::Id id);

  void Run() { DoRead(); }

  void GiveUpPlace() override { Shut(); }
  // A connection waiting for a request is closed; one with a request in
  // hand closes once it has written the answer.
  void TakeLeave() override {
    if (!answering_) Shut();
  }

 private:
  void DoRead();
  void OnHeader(beast::error_code ec, std::size_t bytes);
  void OnRead(beast::error_code ec, std::size_t bytes);
  void OnRequest(http::request<http::string_body> request);
  void Upgrade(http::request<http::string_body> request, const ApiRequest& api);
  void Route(const ApiRequest& api);
  void Answer(const ApiAnswer& answer, bool keepAlive);
  void AnswerPage(const PageAnswer& page, const std::string& host);
  void OnWrite(beast::error_code ec, std::size_t bytes);
  void Close();
  // Ends the connection now: the read in flight ends with it.
  void Shut();
  // Has given the token on this connection, or none is asked.
  bool Proven() const { return tokenGiven_ || shared_->rules.token.empty(); }

  std::string client_;
  beast::tcp_stream stream_;
  std::shared_ptr<SharedState> shared_;
  SessionHost& host_;
  ClientSlot slot_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::optional<http::response<http::string_body>> response_;
  std::string allow_;
  bool keepAlive_ = false;
  bool tokenGiven_ = false;  // a request on this connection gave the service's token
  bool answering_ = false;   // a request read, its answer not yet written
};
