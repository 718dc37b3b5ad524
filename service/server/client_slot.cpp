#include "service/server/client_slot.h"

#include "service/server/session_host.h"

ClientSlot::ClientSlot(SessionHost& host, ClientPlaces::Id id, ClientSession& holder) : host_(host), id_(id) {
  host_.holders[id_] = &holder;
}

ClientSlot::ClientSlot(ClientSlot&& other, ClientSession& holder) : host_(other.host_), id_(other.id_) {
  other.id_ = 0;
  // A place given up meanwhile is not taken back.
  const auto it = host_.holders.find(id_);
  if (it != host_.holders.end()) it->second = &holder;
}

bool ClientSlot::Set(Standing standing) { return host_.places.Set(id_, standing); }

void ClientSlot::Release() {
  if (id_ == 0) return;
  host_.places.Leave(id_);
  host_.holders.erase(id_);
  id_ = 0;
  // The last client of a stop has gone: nothing holds the run.
  if (host_.leaving && host_.places.Count() == 0) host_.ioc.stop();
}
