// m2100d: owns one line to the switcher and serves it to many clients over
// HTTP/JSON and a WebSocket.
#include <CLI/CLI.hpp>

#include <iostream>
#include <string>
#include <vector>

#include "m2100_version.h"
#include "platform/command_line.h"
#include "platform/console_text.h"
#include "platform/exit_status.h"
#include "platform/program_arguments.h"
#include "platform/stop_signals.h"
#include "ports/default_platform.h"
#include "ports/device_name.h"
#include "service/journal_listener.h"
#include "service/core/line_owner.h"
#include "service/open_files.h"
#include "service/server/server.h"
#include "service/stop_signal_watch.h"
#include "service/system_service.h"
#include "service/token.h"

namespace {

constexpr char kAbout[] =
    "m2100d: owns the switcher's line and serves it: one exchange at a time, the state read at start, after\n"
    "every set and by an idle poll, and pushed to every client.\n"
    "  GET /api/state, GET /api/traffic?since=N, POST /api/crosspoint|take|take-all|bypass|lock|locks|tx-start|refresh\n"
    "  (JSON bodies, Content-Type: application/json), WebSocket /api/ws";

const std::vector<std::string> kDefaultHttp = {"127.0.0.1:8100", "[::1]:8100"};

}  // namespace

static int RunDaemon(int argc, char** argv) {
  KeepStandardStreamsOpen();  // a port or file opened later is never taken for one
  UseConsoleText();           // a path in a message readable in a Windows console too
  IgnoreBrokenPipe();
  CLI::App app(kAbout, "m2100d");
  // Options are "--" words everywhere: on Windows CLI11 would take a path
  // given to --new-token that begins with '/' for a "/option".
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", M2100_VERSION);
  AddSystemServiceOptions(app);
  LineOwnerOptions line;
  ServerOptions server;
  std::vector<std::string> http;
  std::vector<std::string> text;
  app.add_option("--port", line.port,
                 "COM<n>, a device path, or a network line: tcp://HOST:PORT or rfc2217://HOST:PORT")
      ->default_str("COM1");
  app.add_option("--poll", line.pollMs, "Read the state every MS milliseconds while the line is idle; 0: never")
      ->default_val(1000)
      ->type_name("MS");
  app.add_option("--http", http,
                 "Serve HTTP and the WebSocket on ADDR:PORT ([V6ADDR]:PORT), repeatable; \"off\" for none "
                 "(default 127.0.0.1:8100 and [::1]:8100); any other than loopback needs --token-file")
      ->type_name("ADDR:PORT");
  app.add_option("--text", text,
                 "Serve the text port for control systems on ADDR:PORT, repeatable (default none); any other "
                 "than loopback needs --token-file")
      ->type_name("ADDR:PORT");
  app.add_option("--host-name", server.hostNames, "A further name the Host header may give, repeatable")
      ->type_name("NAME");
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
  app.add_option("--header-timeout", server.headerSeconds,
                 "Close an HTTP connection that has not sent a request's headers whole this many seconds after "
                 "it opened or was last answered")
      ->default_val(5)
      ->type_name("SECONDS")
      ->check(CLI::Range(1, 3600));
  app.add_option("--idle-timeout", server.idleSeconds,
                 "Hang up on a text client silent this many seconds (one owing the token: at most 10)")
      ->default_val(60)
      ->type_name("SECONDS")
      ->check(CLI::Range(1, 86400));
  std::size_t queueKib = 1024;
  app.add_option("--client-queue", queueKib,
                 "Drop a WebSocket or text client that falls this many KiB behind (beyond its socket's buffer)")
      ->default_val(1024)
      ->type_name("KIB")
      ->check(CLI::Range(1, 65536));
  std::string tokenFile, newToken;
  app.add_option("--token-file", tokenFile,
                 "Ask every client for the token in FILE (needed to serve any address but loopback)")
      ->type_name("FILE");
  auto* newTokenOption =
      app.add_option("--new-token", newToken,
                     "Write a new random token to FILE (default: m2100d.token in the user's state folder), "
                     "readable by the user alone, and end")
          ->expected(0, 1)
          ->type_name("[FILE]");
  app.add_flag("--no-log", line.noLog, "Write no log file");
  app.add_option("--log-dir", line.logDir, "Create the log file in DIR, made when missing")->type_name("DIR");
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
  UseUtf8Arguments(argc, argv);
  if (const auto status = ParseCommandLine(app, "m2100d", argc, argv)) return *status;

  server.clientQueueBytes = queueKib * 1024;
  if (newTokenOption->count() > 0) {
    const std::string path = newToken.empty() ? DefaultTokenFile() : newToken;
    const std::string token = NewToken();
    std::string error;
    if (path.empty() || token.empty() || !WriteTokenFile(path, token, error)) {
      WriteJournal(JournalPriority::kError, "m2100d: cannot write a token to " +
                                                (path.empty() ? std::string("the user's state folder") : path) +
                                                ": " + (token.empty() ? std::string("no random source") : error));
      return 1;
    }
    std::cout << path << "\n";
    return 0;
  }
  if (!tokenFile.empty()) {
    std::string error;
    if (!ReadTokenFile(tokenFile, server.token, error)) {
      WriteJournal(JournalPriority::kError, "m2100d: --token-file " + tokenFile + ": " + error);
      return EXIT_USAGE;
    }
  }

  // An unreadable ports file leaves COM<n> unknown; the system's own device
  // in its place may be the serial console. An administrator's to mend: no
  // restart mends it.
  if (const auto problem = DeviceNameProblem(line.port)) {
    WriteJournal(JournalPriority::kError, "m2100d: --port " + line.port + ": " + *problem);
    return EXIT_USAGE;
  }

  if (http.empty()) {
    http = kDefaultHttp;
    server.defaultEndpoints = true;
  }
  if (http.size() == 1 && http[0] == "off") http.clear();
  for (const bool isText : {false, true}) {
    for (const std::string& word : isText ? text : http) {
      const char* option = isText ? "--text " : "--http ";
      const auto endpoint = ReadEndpoint(word);
      if (!endpoint) {
        WriteJournal(JournalPriority::kError, "m2100d: " + std::string(option) + word +
                                                  ": give ADDR:PORT with a numeric address" +
                                                  (isText ? "" : ", or off"));
        return EXIT_USAGE;
      }
      if (!IsLoopbackAddress(endpoint->address) && server.token.empty()) {
        WriteJournal(JournalPriority::kError, "m2100d: " + std::string(option) + word +
                                                  ": serving an address other than loopback needs a token: make "
                                                  "one with \"m2100d --new-token FILE\" and give it with "
                                                  "--token-file FILE");
        return EXIT_USAGE;
      }
      (isText ? server.textEndpoints : server.endpoints).push_back(*endpoint);
    }
  }

  RaiseOpenFileLimit();  // a connection is a descriptor: many clients need more than the default
  ServiceServer service(server);
  JournalListener journal(service);
  LineOwner owner(line, DefaultSerialPlatform(), journal);
  service.Attach(owner);
  // Watching before it says where it listens: whoever reads that may stop
  // it at once. A stop before Run makes Run return at once.
  StopWatch stops([&service] { service.Stop(); });
  std::string error;
  std::vector<std::string> bound;
  if (!service.Listen(error, bound)) {
    WriteJournal(JournalPriority::kError, "m2100d: " + error);
    return 1;
  }
  // One line per address, the port as bound (a test asks for port 0).
  for (const std::string& url : bound) std::cout << "listening on " << url << "\n";
  std::cout << std::flush;
  WriteJournal(JournalPriority::kInfo, StartSummary(line.port, bound));
  owner.Start();
  service.Run();
  // The stop has answered every client; the port and the log close.
  owner.Stop();
  std::cerr << "m2100d: stopped\n" << std::flush;
  StopSignalHandled();  // a closing console may end the program now
  return 0;
}

// Also as the system's service (on Windows: --install-service and the
// service manager's run).
int main(int argc, char** argv) { return RunProgramOrService(argc, argv, RunDaemon); }
