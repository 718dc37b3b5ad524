// Every test program runs with settings folders of its own, so that no test
// reads or writes the user's own (%APPDATA%, %LOCALAPPDATA%): fresh folders,
// set before main, removed at the end.
#include <windows.h>

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace {

struct PrivateHome {
  PrivateHome() {
    std::error_code error;
    dir = std::filesystem::temp_directory_path(error) / ("m2100-home-" + std::to_string(std::random_device{}()));
    if (error || !std::filesystem::create_directories(dir, error)) return;
    SetEnvironmentVariableW(L"APPDATA", (dir / L"Roaming").c_str());
    SetEnvironmentVariableW(L"LOCALAPPDATA", (dir / L"Local").c_str());
  }
  ~PrivateHome() {
    std::error_code error;
    if (!dir.empty()) std::filesystem::remove_all(dir, error);
  }
  std::filesystem::path dir;
};

const PrivateHome kPrivateHome;

}  // namespace
