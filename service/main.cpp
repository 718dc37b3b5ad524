// m2100d: owns one line to the switcher and serves it to many clients over
// HTTP/JSON, a WebSocket, the text port and the Videohub router protocol.
// This file only wires the parts: the options, the server every front-end
// shares, the front-ends (each one listener of the line's events), the
// journal, and the line owner on the system's serial platform.
#include <iostream>
#include <string>
#include <vector>

#include "platform/console_text.h"
#include "platform/exit_status.h"
#include "platform/program_arguments.h"
#include "platform/stop_signals.h"
#include "ports/default_platform.h"
#include "ports/device_name.h"
#include "service/announce/announcer.h"
#include "service/core/journal.h"
#include "service/core/line_events.h"
#include "service/core/line_owner.h"
#include "service/daemon_options.h"
#include "service/http/http_front_end.h"
#include "service/journal_listener.h"
#include "service/names_file.h"
#include "service/open_files.h"
#include "service/server/server.h"
#include "service/stop_signal_watch.h"
#include "service/system_service.h"
#include "service/text/text_front_end.h"
#include "service/token.h"
#include "service/videohub/videohub_front_end.h"

namespace {

// --new-token: a new token written to `file` (empty: the default one),
// its path printed.
int WriteNewToken(const std::string& file) {
  const std::string path = file.empty() ? DefaultTokenFile() : file;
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

// The names file read into the line's options; a file that cannot be read
// is warned of, and the defaults serve.
void LoadNames(NamesFile& file, LineOwnerOptions& line) {
  const std::string warning = file.Path().empty()
                                  ? std::string("no state folder is known for the names file; give --labels FILE")
                                  : file.Load(line.names);
  if (!warning.empty()) WriteJournal(JournalPriority::kWarning, "m2100d: " + warning);
  line.namesStore = file.Path().empty() ? nullptr : &file;
  line.uniqueId = file.UniqueId();
}

int Serve(const DaemonOptions& options) {
  RaiseOpenFileLimit();  // a connection is a descriptor: many clients need more than the default
  NamesFile names(options.labelsFile.empty() ? DefaultNamesFile(options.line.port) : options.labelsFile);
  LineOwnerOptions lineOptions = options.line;
  LoadNames(names, lineOptions);
  Server server(options.server);
  HttpFrontEnd http(server, options.http);
  TextFrontEnd text(server, options.text);
  VideohubOptions videohubOptions = options.videohub;
  // The ID kept with the names, stable for the line; made from the line's
  // name where no names file can be kept.
  if (!lineOptions.uniqueId.empty()) videohubOptions.identity.uniqueId = lineOptions.uniqueId;
  VideohubFrontEnd videohub(server, videohubOptions);
  LineEvents events;  // a new front-end is built on `server` and added here
  events.Add(http);
  events.Add(text);
  events.Add(videohub);
  JournalListener journal(events);
  LineOwner owner(lineOptions, DefaultSerialPlatform(), journal);
  server.Attach(owner);
  // Watching before it says where it listens: whoever reads that may stop
  // it at once. A stop before Run makes Run return at once.
  StopSignalWatch stops([&server] { server.Stop(); });
  std::string error;
  std::vector<std::string> bound;
  if (!http.Listen(error, bound) || !text.Listen(error, bound) || !videohub.Listen(error, bound)) {
    WriteJournal(JournalPriority::kError, "m2100d: " + error);
    return 1;
  }
  // One line per address, the port as bound (a test asks for port 0).
  for (const std::string& url : bound) std::cout << "listening on " << url << "\n";
  std::cout << std::flush;
  WriteJournal(JournalPriority::kInfo, StartSummary(options.line.port, bound));
  // On a thread of its own: a daemon away never holds the service up.
  Announcer announcer(options.line.port, options.name);
  if (!options.noAnnounce) {
    announcer.Add(AnnouncementsOf(bound, "http", kHttpServiceType, {"path=/"}));
    announcer.Add(AnnouncementsOf(bound, "videohub", kVideohubServiceType, {"class=Videohub"}));
  }
  owner.Start();
  server.Run();
  announcer.Stop();  // bounded
  // The stop has answered every client; the port and the log close.
  owner.Stop();
  std::cerr << "m2100d: stopped\n" << std::flush;
  StopSignalHandled();  // a closing console may end the program now
  return 0;
}

int RunDaemon(int argc, char** argv) {
  KeepStandardStreamsOpen();  // a port or file opened later is never taken for one
  UseConsoleText();           // a path in a message readable in a Windows console too
  IgnoreBrokenPipe();
  DaemonOptions options;
  if (const auto status = ReadDaemonOptions(argc, argv, options)) return *status;
  if (options.newToken) return WriteNewToken(options.newTokenFile);
  // An unreadable ports file leaves COM<n> unknown; the system's own device
  // in its place may be the serial console. An administrator's to mend: no
  // restart mends it.
  if (const auto problem = DeviceNameProblem(options.line.port)) {
    WriteJournal(JournalPriority::kError, "m2100d: --port " + options.line.port + ": " + *problem);
    return EXIT_USAGE;
  }
  if (const auto status = ReadEndpoints(options)) return *status;
  return Serve(options);
}

}  // namespace

// Also as the system's service (on Windows: --install-service and the
// service manager's run).
int main(int argc, char** argv) { return RunProgramOrService(argc, argv, RunDaemon); }
