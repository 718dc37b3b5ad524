// m2100d run by the system's service manager, chosen by file. On Windows
// the Service Control Manager (system_service_win.cpp): a facility runs
// m2100d as a service, not in a console window. On POSIX systemd runs the
// program as it is (the unit m2100d@PORT), so there is nothing of this kind
// to do (system_service_posix.cpp).
#pragma once

namespace CLI {
class App;
}

// Runs `run` (the daemon's own main) as the command line asks. On Windows,
// a command line that begins with
//   --install-service NAME [OPTIONS]  registers NAME with the service
//       manager to run "m2100d --service NAME [OPTIONS]" at boot, with the
//       log and token under %ProgramData%\VEK_RT_Com_M2100 unless OPTIONS
//       name others, and ends;
//   --remove-service NAME  stops NAME if it runs, removes it, and ends;
//   --service NAME [OPTIONS]  (what the service manager runs) connects to
//       the service manager, makes the token at its first start, sends
//       standard output and error to the service's messages file, runs
//       `run`, and tells the service manager its end with run's status;
// any other runs `run` as it is. A service manager's stop or shutdown
// control stops the run as Ctrl+C does. These words elsewhere than first,
// or on a system without them, are a usage error (EXIT_USAGE).
int RunProgramOrService(int argc, char** argv, int (*run)(int, char**));

// Adds the options above to `app`, for its --help and so that it takes the
// command line the service manager runs; none on POSIX.
void AddSystemServiceOptions(CLI::App& app);
