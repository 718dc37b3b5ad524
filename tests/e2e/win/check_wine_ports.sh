#!/usr/bin/env bash
# After a fresh wineserver start through scripts/wine-run.sh, no COM port
# of the tests' prefix leads to a serial device of this machine: COM1 to
# COM20 lead to the build's links, every other COM link to /dev/null.
#   tests/e2e/win/check_wine_ports.sh WINE_RUN WINDOWS_BUILD
set -euo pipefail
wine_run=$1
build=$(cd "$2" && pwd)
export WINEPREFIX=${WINEPREFIX:-$build/wineprefix}
ports=${M2100_WINE_PORTS:-$build/wine-ports}
fail() { echo "FAIL: $*" >&2; exit 1; }

# A server of its own, started by the runner as every test starts it.
timeout 60 wineserver -k </dev/null >/dev/null 2>&1 || true
timeout 60 wineserver -w </dev/null >/dev/null 2>&1 || true
"$wine_run" cmd /c exit </dev/null >/dev/null 2>&1 || fail "wine-run.sh refused or failed a program"

links=0
for link in "$WINEPREFIX"/dosdevices/com*; do
  [ -L "$link" ] || continue
  links=$((links + 1))
  name=${link##*/}
  target=$(readlink "$link")
  n=${name#com}
  if [ "$n" -le 20 ]; then
    [ "$target" = "$ports/$name" ] || fail "$name leads to $target, not to $ports/$name"
  else
    [ "$target" = /dev/null ] || fail "$name leads to $target, not to /dev/null"
  fi
done
[ "$links" -ge 255 ] || fail "only $links COM links: the registry does not map COM1 to COM255"
echo "COM ports checked: $links links, none to a device of this machine"
