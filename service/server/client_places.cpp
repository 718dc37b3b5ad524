/*
 * Keeps each client's standing and running counts drawn from them, so that the places are walked
 * only when someone has to go. The counts go up and down only in Count, which Admit, Set and Leave
 * call with each change of a place. Admit frees the place Victim names itself, and reports it in
 * evicted.
 */
#include "service/server/client_places.h"

std::size_t UnprovenShare(const ClientLimits& limits) {
  // 32 request places give a share of 8; 3 give 1, not 0.
  return limits.requestClients / 4 > 0 ? limits.requestClients / 4 : 1;
}

ClientPlaces::Admission ClientPlaces::Admit(const std::string& address) {
  Admission admission;
  const auto from = ofAddress_.find(address);
  // Checked before any eviction, so that a newcomer refused for its own address costs nobody a
  // place.
  if (from != ofAddress_.end() && from->second >= limits_.perAddress) {
    admission.refusal = "too many clients from " + address + " (" + std::to_string(limits_.perAddress) + ")";
    return admission;
  }
  if (unproven_ >= UnprovenShare(limits_) || requests_ >= limits_.requestClients) {
    const Id victim = Victim();
    if (victim == 0) {
      admission.refusal = "too many clients (" + std::to_string(limits_.requestClients) + ")";
      return admission;
    }
    Leave(victim);
    admission.evicted.push_back(victim);
  }
  admission.id = ++next_;
  Place& place = places_[admission.id];
  place.address = address;
  Count(place, 1);
  return admission;
}

ClientPlaces::Id ClientPlaces::Victim() const {
  Id unproven = 0;
  std::size_t most = 0;
  Id idle = 0;
  // Oldest first: the first of the most is the oldest of that address.
  for (const auto& [id, place] : places_) {
    if (place.standing == Standing::Unproven) {
      const std::size_t held = unprovenOf_.at(place.address);
      if (held > most) {
        most = held;
        unproven = id;
      }
    } else if (place.standing == Standing::Idle && idle == 0) {
      idle = id;
    }
  }
  return unproven != 0 ? unproven : idle;
}

bool ClientPlaces::Set(Id id, Standing standing) {
  const auto it = places_.find(id);
  if (it == places_.end()) return false;
  Place& place = it->second;
  if (standing == Standing::Listening && place.standing != Standing::Listening &&
      listening_ >= limits_.subscribers) {
    return false;
  }
  // Taken out under the old standing and put back under the new, since Count picks the counters by
  // standing.
  Count(place, -1);
  place.standing = standing;
  Count(place, 1);
  return true;
}

void ClientPlaces::Leave(Id id) {
  const auto it = places_.find(id);
  if (it == places_.end()) return;
  Count(it->second, -1);
  // Erased here and not in Count, because Set passes through zero for an address with one client.
  if (ofAddress_[it->second.address] == 0) ofAddress_.erase(it->second.address);
  places_.erase(it);
}

void ClientPlaces::Count(const Place& place, int delta) {
  const auto add = [delta](std::size_t& count) { count = delta > 0 ? count + 1 : count - 1; };
  add(ofAddress_[place.address]);
  if (place.standing == Standing::Listening) {
    add(listening_);
    return;
  }
  add(requests_);
  if (place.standing == Standing::Unproven) {
    add(unproven_);
    std::size_t& held = unprovenOf_[place.address];
    add(held);
    if (held == 0) unprovenOf_.erase(place.address);
  }
}
