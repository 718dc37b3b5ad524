// The places the sessions hold, and the farewell every session is told on a
// stop.
#include <vector>

#include "service/http/websocket_session.h"

ClientPlaces::Id SharedState::Admit(const std::string& address, std::string& refusal) {
  ClientPlaces::Admission admission = places.Admit(address);
  for (const ClientPlaces::Id id : admission.evicted) {
    const auto it = holders.find(id);
    if (it == holders.end()) continue;
    ClientSession* holder = it->second;
    holders.erase(it);
    holder->GiveUpPlace();
  }
  refusal = admission.refusal;
  return admission.id;
}

bool SharedState::TakeLeave() {
  leaving = true;
  // A session told may leave its place meanwhile: walk a copy.
  std::vector<ClientPlaces::Id> ids;
  for (const auto& [id, holder] : holders) ids.push_back(id);
  for (const ClientPlaces::Id id : ids) {
    const auto it = holders.find(id);
    if (it != holders.end()) it->second->TakeLeave();
  }
  return places.Count() == 0;
}

ClientSlot::ClientSlot(SharedState& shared, ClientPlaces::Id id, ClientSession& holder) : shared_(shared), id_(id) {
  shared_.holders[id_] = &holder;
}

ClientSlot::ClientSlot(ClientSlot&& other, ClientSession& holder) : shared_(other.shared_), id_(other.id_) {
  other.id_ = 0;
  // A place given up meanwhile is not taken back.
  const auto it = shared_.holders.find(id_);
  if (it != shared_.holders.end()) it->second = &holder;
}

void ClientSlot::Release() {
  if (id_ == 0) return;
  shared_.places.Leave(id_);
  shared_.holders.erase(id_);
  id_ = 0;
  // The last client of a stop has gone: nothing holds the run.
  if (shared_.leaving && shared_.places.Count() == 0) shared_.ioc.stop();
}
