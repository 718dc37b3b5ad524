/*
 * Remembers which backend opened each handle, so later calls on it reach that backend and
 * LastError asks the one used last.
 */
#include "ports/routing_serial_platform.h"

#include "ports/device_name.h"
#include "net/network_address.h"

PortHandle RoutingSerialPlatform::OpenExclusive(const std::string& path) {
  const std::string device = ResolveDeviceName(path);
  last_ = IsNetworkName(device) ? &network_ : &local_;
  const PortHandle h = last_->OpenExclusive(device);
  if (h != kNoPort) owners_[h] = last_;
  return h;
}

SerialPlatform& RoutingSerialPlatform::Of(PortHandle h) {
  const auto it = owners_.find(h);
  last_ = it == owners_.end() ? &local_ : it->second;
  return *last_;
}

void RoutingSerialPlatform::Close(PortHandle h) {
  // Must precede the erase: Of finds the backend through the entry.
  Of(h).Close(h);
  owners_.erase(h);
}
