#!/usr/bin/env bash
# Runs a Windows program under wine for the tests: a prefix of the build's
# own, every COM port wine knows mapped away from the machine's own serial
# ports, one wineserver kept up, a time limit.
#   scripts/wine-run.sh PROGRAM.exe [ARG...]
# WINEPREFIX defaults to build-win/wineprefix beside this script's tree.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$root/build-win/wineprefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
ports=${M2100_WINE_PORTS:-$root/build-win/wine-ports}
# The ports' mapping this script writes; a prefix marked with another (or
# none, as one made before) gets it written again.
mapping="COM1-20 to $ports, COM21-255 to /dev/null"
marker="$WINEPREFIX/m2100-ports"

quiet() { "$@" </dev/null >/dev/null 2>&1; }

if [ ! -f "$WINEPREFIX/system.reg" ] || [ "$(cat "$marker" 2>/dev/null)" != "$mapping" ]; then
  mkdir -p "$WINEPREFIX" "$ports"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    timeout 300 wineboot -i </dev/null >/dev/null 2>&1 || true
    # No window manager under Xvfb: closing a window must not wait for one.
    timeout 60 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f </dev/null >/dev/null 2>&1
  fi
  # At every server start wine gives each serial device of the machine it
  # finds (/dev/ttyS0 first) the first COM number the registry leaves free,
  # up to COM256. So the registry takes all it can hold, COM1 to COM255:
  # COM1 to COM20 lead to links in the build that tests point at their
  # simulators, the others to /dev/null. (COM256 it cannot hold: see below.)
  reg="$WINEPREFIX/drive_c/m2100-ports.reg"
  {
    printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n'
    for n in $(seq 1 255); do
      if [ "$n" -le 20 ]; then target="$ports/com$n"; else target=/dev/null; fi
      printf '"COM%d"="%s"\r\n' "$n" "$target"
    done
  } >"$reg"
  timeout 120 wine reg import 'C:\m2100-ports.reg' </dev/null >/dev/null 2>&1
  rm -f "$reg"
  # The mapping takes effect at the next server start; the links of the
  # last one (a fresh prefix's com1 -> /dev/ttyS0) go with it.
  quiet timeout 120 wineserver -k || true
  quiet timeout 120 wineserver -w || true
  rm -f "$WINEPREFIX"/dosdevices/com*
  echo "$mapping" >"$marker"
fi
# One server for the whole suite, started with nothing open, and warmed up
# by a program with no pipes: the first program of a server session hands
# its descriptors to wine's service processes, which live as long as the
# server, and a caller reading its output would never see the end of it.
# (`wineserver -p` fails when a server of the prefix is already up.)
if (cd / && setsid wineserver -p </dev/null >/dev/null 2>&1); then
  (cd / && timeout 120 wine cmd /c exit </dev/null >/dev/null 2>&1) || true
fi
# Wine reads COM1 to COM255 from the registry but numbers the devices it
# finds up to COM256, so this server session gave /dev/ttyS0 COM256: lead
# that to /dev/null too. Wine resolves the link at each open.
devices=$(ls -l "$WINEPREFIX"/dosdevices/ 2>/dev/null | grep -E -- '-> /dev/(tty|cu)' || true)
if [ -n "$devices" ] && [ -L "$WINEPREFIX/dosdevices/com256" ]; then
  ln -sfn /dev/null "$WINEPREFIX/dosdevices/com256"
fi
# The guard: no COM link of this server session leads to a device of the
# machine's own.
for link in "$WINEPREFIX"/dosdevices/com*; do
  [ -L "$link" ] || continue
  target=$(readlink "$link")
  case $target in
    /dev/null | "$ports"/*) ;;
    *)
      echo "wine-run.sh: wine maps ${link##*/} to $target, not to the build's ports; not running $1" >&2
      exit 125
      ;;
  esac
done
exec timeout "${M2100_WINE_TIMEOUT:-600}" wine "$@"
