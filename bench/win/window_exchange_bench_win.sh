#!/usr/bin/env bash
# Runs the Win32 window's pumping benchmark under wine, against the
# simulator paced at 38400 baud behind COM1 (the build's own wine prefix
# and port links, as the wine tests use them; a private Xvfb).
#   bench/win/window_exchange_bench_win.sh [EXCHANGES]
# Needs the Linux build (build/) for the simulator and the Windows build
# (build-win/) for the benchmark.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$root/build-win/wineprefix}
ports=$root/build-win/wine-ports
mkdir -p "$ports"

display=""
for n in $(seq 90 120); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
sim=""
finish() {
  [ -n "$sim" ] && kill "$sim" 2>/dev/null || true
  timeout 60 wineserver -k >/dev/null 2>&1 || true
  kill "$xvfb" 2>/dev/null || true
}
trap finish EXIT
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.05; done
export DISPLAY="$display"

"$root/build/sim/m2100-sim" --baud 38400 --link "$ports/com1" >/dev/null &
sim=$!
for _ in $(seq 100); do [ -e "$ports/com1" ] && break; sleep 0.05; done
"$root/scripts/wine-run.sh" "$root/build-win/bench/win/window_exchange_bench_win.exe" "${1:-200}"
