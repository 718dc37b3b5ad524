// The service's places for clients, and who gives one up when a newcomer
// comes: plain bookkeeping, no sockets. The sessions tell it where each of
// their clients stands; it says whom to let in and whom to close for them.
//
// Two pools, so that panels that only listen never refuse a client that
// acts:
// - request clients (an HTTP connection, a text client): `requestClients`;
// - subscribers (a WebSocket, a text client after SUBSCRIBE): `subscribers`.
// Every connection counts against `perAddress` too, whatever its kind, so
// that one address cannot take every place.
//
// A request client that has not yet proven itself (sent a whole request,
// or given the token where one is asked) holds one of a small share of the
// request places, and is the first to give its place up: a newcomer takes
// the place of such a client of the address that holds most of them (the
// oldest of those), else of the oldest connection idle between requests.
// A client that has proven itself and is working is never closed for a
// newcomer: when all places are of such clients, the newcomer is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct ClientLimits {
  std::size_t requestClients = 32;  // --max-clients
  std::size_t subscribers = 128;    // --max-subscribers
  std::size_t perAddress = 16;      // --max-clients-per-address
};

// The request places clients that have not proven themselves may hold at
// most: a quarter, at least one.
std::size_t UnprovenShare(const ClientLimits& limits);

enum class Standing {
  Unproven,   // no whole request yet, or the token still owed
  Idle,       // proven, waiting for its next request (an HTTP keep-alive)
  Active,     // proven, with a request in hand, or a text client
  Listening,  // a subscriber
};

class ClientPlaces {
 public:
  using Id = std::uint64_t;

  struct Admission {
    Id id = 0;                // 0: refused
    std::vector<Id> evicted;  // the places given up for it, already left
    std::string refusal;      // why it was refused: "too many clients (32)"
  };

  explicit ClientPlaces(ClientLimits limits) : limits_(limits) {}

  // A new connection from `address`, Unproven when let in.
  Admission Admit(const std::string& address);

  // Moves a place to `standing`. False, the place as it was, when it is
  // asked to listen and every subscriber's place is taken, or it is not
  // there (given up meanwhile).
  bool Set(Id id, Standing standing);

  // The place is free again; nothing for one not there.
  void Leave(Id id);

  std::size_t Count() const { return places_.size(); }
  const ClientLimits& Limits() const { return limits_; }

 private:
  struct Place {
    std::string address;
    Standing standing = Standing::Unproven;
  };

  // The place to give a newcomer, 0 for none.
  Id Victim() const;
  void Count(const Place& place, int delta);

  ClientLimits limits_;
  std::map<Id, Place> places_;  // by id, which is also their age: oldest first
  std::map<std::string, std::size_t> ofAddress_;
  std::map<std::string, std::size_t> unprovenOf_;
  std::size_t requests_ = 0;
  std::size_t unproven_ = 0;
  std::size_t listening_ = 0;
  Id next_ = 0;
};
