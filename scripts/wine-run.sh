#!/usr/bin/env bash
# Runs a Windows program under wine for the tests: a prefix of the build's
# own, every COM port a test may use mapped into the build (never the
# machine's own serial ports), one wineserver kept up, a time limit.
#   scripts/wine-run.sh PROGRAM.exe [ARG...]
# WINEPREFIX defaults to build-win/wineprefix beside this script's tree.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$root/build-win/wineprefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
ports=${M2100_WINE_PORTS:-$root/build-win/wine-ports}

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX" "$ports"
  timeout 300 wineboot -i </dev/null >/dev/null 2>&1 || true
  timeout 120 wineserver -w </dev/null >/dev/null 2>&1 || true
  # COM1 to COM20 lead to links in the build that tests point at their
  # simulators; wine then has no free COM number to give /dev/ttyS0.
  for n in $(seq 1 20); do
    timeout 60 wine reg add 'HKLM\Software\Wine\Ports' /v "COM$n" /t REG_SZ /d "$ports/com$n" /f \
      </dev/null >/dev/null 2>&1
  done
  # No window manager under Xvfb: closing a window must not wait for one.
  timeout 60 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f </dev/null >/dev/null 2>&1
  timeout 120 wineserver -k </dev/null >/dev/null 2>&1 || true
  timeout 120 wineserver -w </dev/null >/dev/null 2>&1 || true
  rm -f "$WINEPREFIX"/dosdevices/com*
fi
# One server for the whole suite, started with nothing open, and warmed up
# by a program with no pipes: the first program of a server session hands
# its descriptors to wine's service processes, which live as long as the
# server, and a caller reading its output would never see the end of it.
# (`wineserver -p` fails when a server of the prefix is already up.)
if (cd / && setsid wineserver -p </dev/null >/dev/null 2>&1); then
  (cd / && timeout 120 wine cmd /c exit </dev/null >/dev/null 2>&1) || true
fi
exec timeout "${M2100_WINE_TIMEOUT:-600}" wine "$@"
