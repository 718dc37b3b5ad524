// What a Videohub client is told of the switcher: the device, its ports'
// labels, the locks as that client sees them and the routes; and the
// blocks that take a client from what it was told to what is. Plain text,
// no socket.
//
// Inputs 0-17 are sources 1-18; outputs 0-3 are PGM, PST, Aux1, Aux2 (the
// order of kDestinations).
#pragma once

#include <optional>
#include <string>

#include "console/destinations.h"
#include "service/core/switcher_state.h"
#include "service/videohub/videohub_locks.h"

constexpr int kVideohubInputs = 18;
constexpr int kVideohubOutputs = kDestinationCount;
// Clients check only that it starts with "2."; devices in the field say
// 2.3 to 2.8.
constexpr char kVideohubVersion[] = "2.8";
constexpr char kVideohubModel[] = "M2100 Video Switcher (m2100d)";

struct VideohubIdentity {
  std::string friendlyName;  // --name
  std::string uniqueId;      // 12 hex digits
};

// 12 upper-case hex digits made from the line's name (--port as given):
// the same line gives the same one on every start.
std::string VideohubUniqueId(const std::string& line);
// The host's name and the line's: "studio-1 /dev/ttyUSB0".
std::string DefaultFriendlyName(const std::string& host, const std::string& line);

struct VideohubLabels {
  std::string inputs[kVideohubInputs];
  std::string outputs[kVideohubOutputs];
};

// The ports' labels for `state`: "Source 1" ... "Source 18", and "PGM",
// "PST", "Aux 1", "Aux 2".
VideohubLabels LabelsOf(const SwitcherState& state);

// What one client has been told, or is to be told.
struct VideohubView {
  std::optional<bool> present;  // Device present; nothing before the first device block
  VideohubLabels labels;        // "" where not told
  char locks[kVideohubOutputs] = {0, 0, 0, 0};   // 'O', 'L', 'U'; 0 where not told
  int routes[kVideohubOutputs] = {-1, -1, -1, -1};  // an input; -1 where not told or not read
};

// `state` as the client at `address` sees it. The device is present while
// the line is open: a line that does not answer (no-reply) is still
// there, as a router whose panel is slow is; only a line that is down is
// not.
VideohubView ViewOf(const SwitcherState& state, const VideohubLocks& locks, const std::string& address);

std::string PreambleBlock();
// "Device present: false" alone when not `present`.
std::string DeviceBlock(bool present, const VideohubIdentity& identity);

// What takes a client told `told` to `now`: the device block when the
// presence changed (whole when present), then, while present, the labels,
// locks and routes blocks with only their changed lines, each block only
// when a line changed. Empty when nothing did. While not present nothing
// but the device block is sent.
std::string ChangedBlocks(const VideohubView& told, const VideohubView& now, const VideohubIdentity& identity);

// `told` after ChangedBlocks was sent: `now`, but while not present the
// presence alone, so that a device that appears is sent every block
// again but the preamble (a client told it was gone may have let go of
// its ports).
void Told(VideohubView& told, const VideohubView& now);

// One output's line of VIDEO OUTPUT ROUTING or VIDEO OUTPUT LOCKS as `view`
// has it, as a block; empty when it is not known.
std::string RouteStatus(const VideohubView& view, int output);
std::string LockStatus(const VideohubView& view, int output);

// The whole block called `name` that a bare header asks for (PROTOCOL
// PREAMBLE, VIDEOHUB DEVICE, the labels, locks and routes), as `view` has
// it; nothing for a block the server does not send.
std::optional<std::string> WholeBlock(const std::string& name, const VideohubView& view,
                                      const VideohubIdentity& identity);
