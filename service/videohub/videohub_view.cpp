/*
 * Compares two snapshots to decide what a client is sent. ViewOf builds what the client should see
 * now, ChangedBlocks writes the difference from what it was told, and Told then makes the new
 * snapshot the old one; calling Told first would leave no difference to send. An empty label, a
 * lock of 0 and a route of -1 stand for "not known" and are not written as lines. WholeBlock
 * answers a query with the same comparison, after blanking one part of a copy. Nothing is kept
 * here between calls: the caller owns the view.
 */
#include "service/videohub/videohub_view.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "service/videohub/videohub_blocks.h"

namespace {

// Both arrays must hold `count` names, and the array index is the port number sent. An empty name
// in `now` gives no line, even where `told` has one.
void AddLabelLines(const std::string* told, const std::string* now, int count, const char* name,
                   std::string& text) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) {
    if (!now[i].empty() && now[i] != told[i]) lines.push_back(VideohubPortLineText(i, now[i]));
  }
  if (!lines.empty()) text += WriteVideohubBlock(name, lines);
}

}  // namespace

std::string VideohubUniqueId(const std::string& line) {
  // FNV-1a over the name, its low 48 bits.
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : line) {
    // Without the cast, a byte above 127 would be sign-extended where char is signed and flip the
    // hash's upper bits, so the ID would depend on the platform.
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  // Room for 12 digits and the ending zero. The mask keeps the value within 12 digits and the
  // padding fills up a shorter one.
  char text[13];
  std::snprintf(text, sizeof text, "%012llX", static_cast<unsigned long long>(hash & 0xFFFFFFFFFFFFull));
  return text;
}

std::string DefaultFriendlyName(const std::string& host, const std::string& line) {
  return host.empty() ? "M2100 " + line : host + " " + line;
}

VideohubLabels LabelsOf(const SwitcherState& state) {
  // Inputs 0-17 are sources 1-18, outputs 0-3 the destinations in order.
  VideohubLabels labels;
  for (int i = 0; i < kVideohubInputs; ++i) labels.inputs[i] = state.names.sources[i];
  for (int o = 0; o < kVideohubOutputs; ++o) labels.outputs[o] = state.names.dests[o];
  return labels;
}

VideohubView ViewOf(const SwitcherState& state, const VideohubLocks& locks, const std::string& address) {
  VideohubView view;
  view.present = state.line != LineCondition::Down;
  view.labels = LabelsOf(state);
  for (int o = 0; o < kVideohubOutputs; ++o) {
    view.locks[o] = locks.View(o, address);
    const int source = state.crosspoints[o];
    // Sources count from 1 and inputs from 0: source 18 becomes input 17, while 0 or 19 becomes
    // -1.
    view.routes[o] = source >= 1 && source <= kVideohubInputs ? source - 1 : -1;
  }
  return view;
}

std::string PreambleBlock() {
  return WriteVideohubBlock("PROTOCOL PREAMBLE", {std::string("Version: ") + kVideohubVersion});
}

std::string DeviceBlock(bool present, const VideohubIdentity& identity) {
  if (!present) return WriteVideohubBlock("VIDEOHUB DEVICE", {"Device present: false"});
  return WriteVideohubBlock("VIDEOHUB DEVICE", {"Device present: true", std::string("Model name: ") + kVideohubModel,
                                                "Friendly name: " + identity.friendlyName,
                                                "Unique ID: " + identity.uniqueId,
                                                "Video inputs: " + std::to_string(kVideohubInputs),
                                                "Video processing units: 0",
                                                "Video outputs: " + std::to_string(kVideohubOutputs),
                                                "Video monitoring outputs: 0", "Serial ports: 0"});
}

std::string ChangedBlocks(const VideohubView& told, const VideohubView& now, const VideohubIdentity& identity) {
  std::string text;
  const bool present = now.present.value_or(false);
  // An empty told.present differs from true and from false, so a new client gets a device block in
  // either case.
  if (told.present != now.present) text += DeviceBlock(present, identity);
  if (!present) return text;
  AddLabelLines(told.labels.inputs, now.labels.inputs, kVideohubInputs, "INPUT LABELS", text);
  AddLabelLines(told.labels.outputs, now.labels.outputs, kVideohubOutputs, "OUTPUT LABELS", text);
  std::vector<std::string> locks;
  std::vector<std::string> routes;
  for (int o = 0; o < kVideohubOutputs; ++o) {
    if (now.locks[o] != 0 && now.locks[o] != told.locks[o]) {
      locks.push_back(VideohubPortLineText(o, std::string(1, now.locks[o])));
    }
    if (now.routes[o] >= 0 && now.routes[o] != told.routes[o]) {
      routes.push_back(VideohubPortLineText(o, std::to_string(now.routes[o])));
    }
  }
  if (!locks.empty()) text += WriteVideohubBlock("VIDEO OUTPUT LOCKS", locks);
  if (!routes.empty()) text += WriteVideohubBlock("VIDEO OUTPUT ROUTING", routes);
  return text;
}

void Told(VideohubView& told, const VideohubView& now) {
  if (!now.present.value_or(false)) {
    // Blanking makes every known value differ later: a route told as 5 becomes -1 here, so 5 is
    // sent again when the device is back. The presence stays set because VideohubSession::Show
    // sends the preamble to a client whose presence is empty.
    told = VideohubView{};
    told.present = now.present;
    return;
  }
  told = now;
}

// The session passes what the client was last told, so a panel whose route was refused is shown
// the old one again. `output` is not checked here and must be below kVideohubOutputs.
std::string RouteStatus(const VideohubView& view, int output) {
  if (view.routes[output] < 0) return {};
  return WriteVideohubBlock("VIDEO OUTPUT ROUTING", {VideohubPortLineText(output, std::to_string(view.routes[output]))});
}

std::string LockStatus(const VideohubView& view, int output) {
  if (view.locks[output] == 0) return {};
  return WriteVideohubBlock("VIDEO OUTPUT LOCKS", {VideohubPortLineText(output, std::string(1, view.locks[output]))});
}

std::optional<std::string> WholeBlock(const std::string& name, const VideohubView& view,
                                      const VideohubIdentity& identity) {
  if (name == "PROTOCOL PREAMBLE") return PreambleBlock();
  if (name == "VIDEOHUB DEVICE") return DeviceBlock(view.present.value_or(false), identity);
  // What a client told everything but this block is sent.
  VideohubView told = view;
  if (name == "INPUT LABELS") {
    for (std::string& label : told.labels.inputs) label.clear();
  } else if (name == "OUTPUT LABELS") {
    for (std::string& label : told.labels.outputs) label.clear();
  } else if (name == "VIDEO OUTPUT LOCKS") {
    for (char& lock : told.locks) lock = 0;
  } else if (name == "VIDEO OUTPUT ROUTING") {
    for (int& route : told.routes) route = -1;
  } else {
    return std::nullopt;
  }
  // The copy has the view's own presence, so no device block comes along. With nothing known the
  // text is empty, which is still an answer: the client gets a bare ACK, where nullopt leads to a
  // NAK.
  return ChangedBlocks(told, view, identity);
}
