// One client's place, held by its session for as long as it lives.
#pragma once

#include "service/server/client_places.h"
#include "service/server/client_session.h"

class SessionHost;

class ClientSlot {
 public:
  ClientSlot(SessionHost& host, ClientPlaces::Id id, ClientSession& holder);
  // Takes over `other`'s place for `holder`: an HTTP connection upgraded to
  // a WebSocket keeps its place.
  ClientSlot(ClientSlot&& other, ClientSession& holder);
  ~ClientSlot() { Release(); }
  ClientSlot(const ClientSlot&) = delete;
  ClientSlot& operator=(const ClientSlot&) = delete;

  // As ClientPlaces::Set.
  bool Set(Standing standing);
  // The place is free: the connection is closed, though the session may
  // live on a little, until its handlers have run.
  void Release();

 private:
  SessionHost& host_;
  ClientPlaces::Id id_;
};
