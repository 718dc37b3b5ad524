/*
 * Turns request words into a frame in hex, and received hex bytes into one decoded line. A single
 * table drives the frame side: an entry's argument list gives the help text, the number of words
 * wanted and how each is parsed, and its build function makes the Request from the parsed bytes.
 * The decode side splits its words into bytes and hands them to DecodeReply in one call. Both
 * sides check their whole input before they write to out.
 */
#include "cli/offline_commands.h"

#include <array>
#include <cstdint>
#include <functional>

#include "cli/byte_text.h"
#include "protocol/hex_text.h"
#include "protocol/reply_decoder.h"
#include "protocol/requests.h"

namespace {

// What one argument word of a request may be.
enum class ArgKind { Number, OnOff, LockRelease };

// The name appears in usage and error texts, while the kind selects both the parser and the
// wording of its error.
struct ArgSpec {
  const char* name;
  ArgKind kind;
};

using Args = std::array<std::uint8_t, 4>;

// build may read only as many elements of Args as args has entries, because the rest stay 0. Args
// has room for four, which take-all fills, so a longer request needs a larger array.
struct FrameRequest {
  const char* name;
  std::vector<ArgSpec> args;
  std::function<Request(const Args&)> build;
};

// The table is built on the first call and kept, so a pointer to one of its entries stays valid
// after the search.
const std::vector<FrameRequest>& FrameRequests() {
  static const std::vector<FrameRequest> kRequests = {
      {"get-crosspoint", {{"DEST", ArgKind::Number}}, [](const Args& a) { return REQ_GET_CROSSPOINT(a[0]); }},
      {"set-crosspoint", {{"DEST", ArgKind::Number}, {"SOURCE", ArgKind::Number}},
       [](const Args& a) { return REQ_SET_CROSSPOINT(a[0], a[1]); }},
      {"take", {{"PGM", ArgKind::Number}, {"PST", ArgKind::Number}},
       [](const Args& a) { return REQ_TAKE(a[0], a[1]); }},
      {"take-all",
       {{"PGM", ArgKind::Number}, {"PST", ArgKind::Number}, {"AUX1", ArgKind::Number}, {"AUX2", ArgKind::Number}},
       [](const Args& a) { return REQ_TAKE_ALL(a[0], a[1], a[2], a[3]); }},
      {"tx-start", {}, [](const Args&) { return REQ_TX_START(); }},
      {"get-bypass", {}, [](const Args&) { return REQ_GET_BYPASS(); }},
      {"set-bypass", {{"on|off", ArgKind::OnOff}}, [](const Args& a) { return REQ_SET_BYPASS(a[0] == 1); }},
      {"get-dest-locks", {}, [](const Args&) { return REQ_GET_DEST_LOCKS(); }},
      {"set-dest-lock", {{"DEST", ArgKind::Number}, {"lock|release", ArgKind::LockRelease}},
       [](const Args& a) { return REQ_SET_DEST_LOCK(a[0], a[1] == 1); }},
      {"set-all-locks", {}, [](const Args&) { return REQ_SET_ALL_LOCKS(); }},
      {"cancel-all-locks", {}, [](const Args&) { return REQ_CANCEL_ALL_LOCKS(); }},
      {"get-aux-attach", {}, [](const Args&) { return REQ_GET_AUX_ATTACH(); }},
  };
  return kRequests;
}

std::string Usage(const FrameRequest& r) {
  std::string text = r.name;
  for (const auto& a : r.args) text += std::string(" ") + a.name;
  return text;
}

// Words become the byte that build tests: on and lock give 1, off and release give 0. The match is
// exact, so "ON" yields no value and the caller reports it through ArgProblem.
std::optional<std::uint8_t> ParseArg(ArgKind kind, const std::string& word) {
  switch (kind) {
    case ArgKind::Number: return ParseByteNumber(word);
    case ArgKind::OnOff:
      if (word == "on") return 1;
      if (word == "off") return 0;
      return std::nullopt;
    case ArgKind::LockRelease:
      if (word == "lock") return 1;
      if (word == "release") return 0;
      return std::nullopt;
  }
  return std::nullopt;
}

const char* ArgProblem(ArgKind kind) {
  switch (kind) {
    case ArgKind::Number: return "is not a number from 0 to 255";
    case ArgKind::OnOff: return "is not on or off";
    case ArgKind::LockRelease: return "is not lock or release";
  }
  return "is not valid";
}

}  // namespace

std::string FrameRequestList() {
  std::string text;
  for (const auto& r : FrameRequests()) text += "  " + Usage(r) + "\n";
  return text;
}

int RunFrameCommand(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  if (words.empty()) {
    err << "m2100ctl frame: missing REQUEST\n";
    return EXIT_USAGE;
  }
  const FrameRequest* request = nullptr;
  for (const auto& r : FrameRequests()) {
    if (words[0] == r.name) request = &r;
  }
  if (request == nullptr) {
    err << "m2100ctl frame: unknown request '" << words[0] << "'\n";
    return EXIT_USAGE;
  }
  const std::size_t given = words.size() - 1;
  // The count of words given is also the index of the first missing argument. For "take 1", given
  // is 1 and args[1] is PST, which the message names.
  if (given < request->args.size()) {
    err << "m2100ctl frame: missing argument " << request->args[given].name << " (usage: " << Usage(*request)
        << ")\n";
    return EXIT_USAGE;
  }
  if (given > request->args.size()) {
    // words[0] is the request itself, so the first word too many sits one past the argument count.
    // For "get-bypass x" that is words[1].
    err << "m2100ctl frame: extra argument '" << words[request->args.size() + 1] << "' (usage: "
        << Usage(*request) << ")\n";
    return EXIT_USAGE;
  }
  Args values{};
  for (std::size_t i = 0; i < request->args.size(); ++i) {
    const auto value = ParseArg(request->args[i].kind, words[i + 1]);
    if (!value) {
      err << "m2100ctl frame: " << request->args[i].name << " '" << words[i + 1] << "' "
          << ArgProblem(request->args[i].kind) << "\n";
      return EXIT_USAGE;
    }
    values[i] = *value;
  }
  out << HexString(request->build(values).frame) << "\n";
  return EXIT_OK;
}

int RunDecodeCommand(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  const auto tokens = SplitTokens(words);
  if (tokens.empty()) {
    err << "m2100ctl decode: missing HEX bytes\n";
    return EXIT_USAGE;
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(tokens.size());
  for (const auto& t : tokens) {
    const auto b = ParseHexByte(t);
    if (!b) {
      err << "m2100ctl decode: '" << t << "' is not a hex byte\n";
      return EXIT_USAGE;
    }
    bytes.push_back(*b);
  }
  // Given defined values first, so the line below prints a kind and four data bytes whatever
  // DecodeReply fills in.
  ReplyInfo info{REPLY_NONE, {0, 0, 0, 0}};
  const std::uint32_t consumed = DecodeReply(static_cast<std::uint32_t>(bytes.size()), bytes.data(), &info);
  const char* name = ReplyKindName(info.kind);
  out << "kind=" << (name ? name : "?") << " data=" << HexString(info.data, 4) << " consumed=" << consumed
      << "\n";
  // The status speaks only of the words given: bytes that form no known reply still end in
  // EXIT_OK.
  return EXIT_OK;
}
