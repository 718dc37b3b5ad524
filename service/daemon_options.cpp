/*
 * Reads the command line in two steps. ReadDaemonOptions binds CLI11 options to the fields of
 * DaemonOptions, parses, and loads the token file; addresses stay as the words given.
 * ReadEndpoints then turns those words into endpoints and refuses an address beyond loopback
 * without a token, or without an allow-list for Videohub, so it has to run after the first. An
 * empty result means go on; a number is the exit status. Values that need work after parsing pass
 * through Given.
 */
#include "service/daemon_options.h"

#include <CLI/CLI.hpp>

#include <vector>

#include "m2100_version.h"
#include "platform/command_line.h"
#include "platform/exit_status.h"
#include "platform/program_arguments.h"
#include "console/destinations.h"
#include "service/core/journal.h"
#include "service/system_service.h"
#include "service/token.h"

namespace {

constexpr char kAbout[] =
    "m2100d: owns the switcher's line and serves it: one exchange at a time, the state read at start, after\n"
    "every set and by an idle poll, and pushed to every client.\n"
    "  GET /api/state, GET /api/traffic?since=N, GET /api/outcomes, POST /api/crosspoint|take|take-all|bypass|lock|locks|tx-start|refresh\n"
    "  (JSON bodies, Content-Type: application/json), WebSocket /api/ws; the text port (--text) and the\n"
    "  Videohub router protocol (--videohub) for router panels\n"
    "  Names and presets: POST /api/labels, GET|POST /api/presets, POST /api/presets/recall|delete; kept in\n"
    "  m2100d-names-PORT.json in the user's state folder (--labels FILE names another)";

// Taken when no --http is given. Both are loopback, so they need no token.
const std::vector<std::string> kDefaultHttp = {"127.0.0.1:8100", "[::1]:8100"};

// The options' words as given, before they are read into DaemonOptions.
struct Given {
  // In KiB as typed; ReadDaemonOptions turns it into bytes once parsing is done.
  std::size_t queueKib = 1024;
  std::string tokenFile;
  // Kept so that its count can be asked after parsing; the App owns the option.
  CLI::Option* newToken = nullptr;
};

void AddLineOptions(CLI::App& app, LineOwnerOptions& line) {
  // CLI11 keeps a reference to the bound field, so `line` must outlive the parse. default_str
  // alters the help text alone: the port used without --port is the one LineOwnerOptions starts
  // with.
  app.add_option("--port", line.port,
                 "COM<n>, a device path, or a network line: tcp://HOST:PORT or rfc2217://HOST:PORT")
      ->default_str("COM1");
  // default_val, unlike default_str, also writes 1000 into `pollMs`.
  app.add_option("--poll", line.pollMs, "Read the state every MS milliseconds while the line is idle; 0: never")
      ->default_val(1000)
      ->type_name("MS");
}

void AddAddressOptions(CLI::App& app, DaemonOptions& options) {
  // The address options collect plain words in the order given; ReadEndpoints reads them later,
  // once the token is known.
  app.add_option("--http", options.httpAddresses,
                 "Serve HTTP and the WebSocket on ADDR:PORT ([V6ADDR]:PORT), repeatable; \"off\" for none "
                 "(default 127.0.0.1:8100 and [::1]:8100); any other than loopback needs --token-file")
      ->type_name("ADDR:PORT");
  app.add_option("--text", options.textAddresses,
                 "Serve the text port for control systems on ADDR:PORT, repeatable (default none); any other "
                 "than loopback needs --token-file")
      ->type_name("ADDR:PORT");
  app.add_flag("--no-announce", options.noAnnounce,
               "Announce nothing by DNS-SD (Linux, through avahi-daemon: _http._tcp for each HTTP port and "
               "_blackmagic._tcp for each Videohub port beyond loopback; none for one bound to loopback only)");
  app.add_option("--host-name", options.http.hostNames, "A further name the Host header may give, repeatable")
      ->type_name("NAME");
}

void AddVideohubOptions(CLI::App& app, DaemonOptions& options) {
  app.add_option("--videohub", options.videohubAddresses,
                 "Serve the Videohub router protocol (usually port 9990) on ADDR:PORT, repeatable (default none): "
                 "18 inputs, 4 outputs (PGM, PST, Aux 1, Aux 2); any other than loopback needs --videohub-allow")
      ->type_name("ADDR:PORT");
  app.add_option("--videohub-allow", options.videohubAllow,
                 "Serve Videohub clients from CIDR only (192.168.1.0/24, 10.0.0.7, fd00::/8), repeatable; others "
                 "are closed at once and logged (the protocol has no password)")
      ->type_name("CIDR");
  app.add_option("--videohub-protect", options.videohubProtect,
                 "Show DEST locked to every Videohub client and take no route or lock for it, repeatable")
      ->check(CLI::IsMember({"pgm", "pst", "aux1", "aux2"}))
      ->type_name("DEST");
  app.add_flag("--videohub-force-unlock", options.videohub.locks.forceUnlock,
               "Let a Videohub client's F open a lock it does not hold (logged); without it F changes nothing");
  // The name goes into a protocol's block as one line: a line break or
  // another control character would end it there.
  app.add_option("--name", options.name,
                 "The Videohub port's friendly name (default: the host's name and --port's)")
      ->type_name("NAME")
      ->check([](const std::string& name) -> std::string {
        // CLI11 takes a non-empty string from a check as the error to show, and an empty one as a
        // pass.
        if (name.empty()) return "--name: a name cannot be empty";
        // Unsigned, since a UTF-8 byte such as 0xC3 would be negative as a signed char and fall
        // below 0x20.
        for (const unsigned char c : name) {
          if (c < 0x20 || c == 0x7F) return "--name: a name has no control characters (line breaks, tabs)";
        }
        return "";
      });
}

void AddClientLimits(CLI::App& app, ServerOptions& server) {
  // The range starts at 1, so 0 is refused at parsing and cannot stand for "no limit".
  app.add_option("--max-clients", server.maxClients,
                 "HTTP connections and text clients at once, subscribers not counted; a quarter of them for "
                 "clients yet to send a whole request or give the token, whose places go to newcomers")
      ->default_val(32)
      ->type_name("N")
      ->check(CLI::Range(1, 100000));
  app.add_option("--max-subscribers", server.maxSubscribers,
                 "WebSocket clients and text clients after SUBSCRIBE at once")
      ->default_val(128)
      ->type_name("N")
      ->check(CLI::Range(1, 100000));
  app.add_option("--max-clients-per-address", server.maxClientsPerAddress,
                 "Connections of every kind from one address at once (raise it behind a proxy)")
      ->default_val(16)
      ->type_name("N")
      ->check(CLI::Range(1, 100000));
}

void AddClientTimes(CLI::App& app, DaemonOptions& options, Given& given) {
  app.add_option("--header-timeout", options.http.headerSeconds,
                 "Close an HTTP connection that has not sent a request's headers whole this many seconds after "
                 "it opened or was last answered")
      ->default_val(5)
      ->type_name("SECONDS")
      ->check(CLI::Range(1, 3600));
  app.add_option("--idle-timeout", options.server.idleSeconds,
                 "Hang up on a text client silent this many seconds (one owing the token: at most 10)")
      ->default_val(60)
      ->type_name("SECONDS")
      ->check(CLI::Range(1, 86400));
  app.add_option("--client-queue", given.queueKib,
                 "Drop a WebSocket or text client that falls this many KiB behind (beyond its socket's buffer)")
      ->default_val(1024)
      ->type_name("KIB")
      ->check(CLI::Range(1, 65536));
}

void AddTokenOptions(CLI::App& app, DaemonOptions& options, Given& given) {
  app.add_option("--token-file", given.tokenFile,
                 "Ask every client for the token in FILE (needed to serve any address but loopback)")
      ->type_name("FILE");
  // expected(0, 1) makes FILE optional. The option without a FILE leaves `newTokenFile` empty, the
  // same as when it is absent, so its count has to tell the two apart.
  given.newToken = app.add_option("--new-token", options.newTokenFile,
                                  "Write a new random token to FILE (default: m2100d.token in the user's state "
                                  "folder), readable by the user alone, and end")
                       ->expected(0, 1)
                       ->type_name("[FILE]");
}

void AddLogOptions(CLI::App& app, LineOwnerOptions& line) {
  app.add_flag("--no-log", line.noLog, "Write no log file");
  app.add_option("--log-dir", line.logDir, "Create the log file in DIR, made when missing")->type_name("DIR");
  // The transform runs before the range check, so the range is in bytes: "1k" becomes 1024 and
  // just passes, "10M" becomes 10 * 1024 * 1024 = 10485760. The default "10M" below is help text;
  // without the option the size is the one LineOwnerOptions starts with. The empty descriptions
  // keep the validators' own text out of the help.
  app.add_option("--log-max-size", line.log.maxBytes,
                 "Start a log file afresh when it reaches SIZE (1k at least; k, M, G: KiB, MiB, GiB): the full "
                 "one becomes NAME.1.log, an older NAME.1.log NAME.2.log, and so on")
      ->transform(CLI::AsSizeValue(false).description(""))
      ->check(CLI::Range(std::uint64_t{1024}, std::uint64_t{1} << 40).description(""))
      ->default_str("10M")
      ->type_name("SIZE");
  app.add_option("--log-keep", line.log.keep, "Keep N full parts of each log file (NAME.1.log to NAME.N.log)")
      ->default_val(5)
      ->check(CLI::Range(0, 1000).description(""))
      ->type_name("N");
}

// Tells the journal and hands back the status, so a caller can end with a single return.
std::optional<int> UsageError(const std::string& text) {
  WriteJournal(JournalPriority::kError, "m2100d: " + text);
  return EXIT_USAGE;
}

}  // namespace

std::optional<int> ReadDaemonOptions(int argc, char** argv, DaemonOptions& options) {
  CLI::App app(kAbout, "m2100d");
  // Options are "--" words everywhere: on Windows CLI11 would take a path
  // given to --new-token that begins with '/' for a "/option".
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", M2100_VERSION);
  AddSystemServiceOptions(app);
  // The options hold references into `given`, so it has to live until the parse below is over.
  Given given;
  AddLineOptions(app, options.line);
  AddAddressOptions(app, options);
  AddVideohubOptions(app, options);
  AddClientLimits(app, options.server);
  AddClientTimes(app, options, given);
  AddTokenOptions(app, options, given);
  AddLogOptions(app, options.line);
  app.add_option("--labels", options.labelsFile,
                 "Keep the names of the sources and destinations, the presets and the line's unique ID in FILE "
                 "(default: m2100d-names-PORT.json in the user's state folder, PORT made safe for a file name)")
      ->type_name("FILE");
  // Before the parse, so that paths and names reach the options as UTF-8.
  UseUtf8Arguments(argc, argv);
  if (const auto status = ParseCommandLine(app, "m2100d", argc, argv)) return *status;

  // At the upper bound, 65536 KiB gives 67108864 bytes, which a 32-bit size_t still holds.
  options.server.clientQueueBytes = given.queueKib * 1024;
  options.newToken = given.newToken->count() > 0;
  // Ends before the token file is read, so an unreadable --token-file does not stop a new token
  // from being made.
  if (options.newToken) return std::nullopt;
  // The token has to be in place before ReadEndpoints, which refuses addresses beyond loopback
  // while it is empty.
  if (!given.tokenFile.empty()) {
    std::string error;
    if (!ReadTokenFile(given.tokenFile, options.server.token, error)) {
      return UsageError("--token-file " + given.tokenFile + ": " + error);
    }
  }
  return std::nullopt;
}

namespace {

std::optional<int> ReadVideohub(DaemonOptions& options) {
  VideohubOptions& videohub = options.videohub;
  // The allow-list comes first: the address loop below asks whether it is empty.
  for (const std::string& word : options.videohubAllow) {
    const auto range = ReadAddressRange(word);
    if (!range) return UsageError("--videohub-allow " + word + ": give ADDR or ADDR/BITS with a numeric address");
    videohub.allow.push_back(*range);
  }
  for (const std::string& word : options.videohubAddresses) {
    const auto endpoint = ReadEndpoint(word);
    if (!endpoint) return UsageError("--videohub " + word + ": give ADDR:PORT with a numeric address");
    if (!IsLoopbackAddress(endpoint->address) && videohub.allow.empty()) {
      return UsageError("--videohub " + word +
                        ": the Videohub protocol has no password; serving an address other than loopback needs "
                        "--videohub-allow CIDR naming the clients to serve");
    }
    videohub.endpoints.push_back(*endpoint);
  }
  for (const std::string& word : options.videohubProtect) {
    // An unknown word would be passed over silently here; the IsMember check on the option has
    // already limited it to pgm, pst, aux1 and aux2.
    if (const DestinationEntry* destination = FindDestination(word)) {
      videohub.locks.protect[static_cast<int>(destination->destination)] = true;
    }
  }
  videohub.identity.friendlyName =
      options.name.empty() ? DefaultFriendlyName(HostName(), options.line.port) : options.name;
  // Made from --port alone, so changing --name leaves this ID as it is.
  videohub.identity.uniqueId = VideohubUniqueId(options.line.port);
  return std::nullopt;
}

}  // namespace

std::optional<int> ReadEndpoints(DaemonOptions& options) {
  // Tested before "off" is handled: "off" empties the list too, and the other order would bring
  // the defaults back.
  if (options.httpAddresses.empty()) {
    options.httpAddresses = kDefaultHttp;
    options.http.defaultEndpoints = true;
  }
  // "off" counts only as the sole word; beside an address it goes to ReadEndpoint like any other.
  if (options.httpAddresses.size() == 1 && options.httpAddresses[0] == "off") options.httpAddresses.clear();
  // One pass for HTTP, then one for text, with the same rules. Endpoints are appended, so a second
  // call would add them again.
  for (const bool isText : {false, true}) {
    for (const std::string& word : isText ? options.textAddresses : options.httpAddresses) {
      const std::string option = std::string(isText ? "--text " : "--http ") + word;
      const auto endpoint = ReadEndpoint(word);
      if (!endpoint) {
        return UsageError(option + ": give ADDR:PORT with a numeric address" + (isText ? "" : ", or off"));
      }
      // The check is made for each address by itself, so a single one beyond loopback without a
      // token ends the start, whatever the others are.
      if (!IsLoopbackAddress(endpoint->address) && options.server.token.empty()) {
        return UsageError(option +
                          ": serving an address other than loopback needs a token: make one with \"m2100d "
                          "--new-token FILE\" and give it with --token-file FILE");
      }
      (isText ? options.text.endpoints : options.http.endpoints).push_back(*endpoint);
    }
  }
  return ReadVideohub(options);
}
