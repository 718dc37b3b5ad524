#!/usr/bin/env bash
# Builds everything and runs every test: on Linux the unit, integration,
# window, device-server and bounded fuzz tests; the Windows build's suites
# and its programs against the simulator under wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/build.sh
scripts/build-windows.sh
# The Linux build also runs the Windows programs under wine.
cmake -S . -B build -DM2100_WINE_TESTS=ON -DM2100_WINDOWS_BUILD="$root/build-win" >/dev/null
cmake --build build -j"$(nproc)" >&2

# Wine's windows need a display from the start of its server: a private
# Xvfb, and a server of this prefix's own started afresh.
export WINEPREFIX="$root/build-win/wineprefix"
display=""
for n in $(seq 90 120); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
stop_wine() {
  timeout 60 wineserver -k >/dev/null 2>&1 || true
  timeout 60 wineserver -w >/dev/null 2>&1 || true
}
finish() {
  stop_wine
  kill "$xvfb" 2>/dev/null || true
}
trap finish EXIT
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.05; done
export DISPLAY="$display"
stop_wine

status=0
ctest --test-dir build --output-on-failure --timeout 900 || status=1
ctest --test-dir build-win --output-on-failure --timeout 900 || status=1
exit $status
