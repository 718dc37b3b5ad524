#!/usr/bin/env bash
# The console's main job: starts the switcher simulator on a pseudo-terminal,
# maps Com1 to it, and opens the console window. The simulator ends with the
# window. Log files go to the working directory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" --lean

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display to open the console window on; the same work runs from the command line: $root/build/sim/m2100-sim --link /tmp/m2100 & M2100_COM1=/tmp/m2100 $root/build/cli/m2100ctl --port COM1 --pgm 5 set-pgm get-all (m2100ctl --help lists every operation)"
  exit 1
fi

workdir=$(mktemp -d)
link="$workdir/com1"
"$root/build/sim/m2100-sim" --link "$link" > "$workdir/device" &
sim=$!
cleanup() {
  kill "$sim" 2>/dev/null || true
  wait "$sim" 2>/dev/null || true
  rm -rf "$workdir"
}
trap cleanup EXIT
for _ in $(seq 200); do
  [ -L "$link" ] && break
  kill -0 "$sim" 2>/dev/null || { echo "run: the simulator did not start" >&2; exit 1; }
  sleep 0.05
done

echo "Com1 is the switcher simulator ($(head -n1 "$workdir/device")): pick Com1 and press \"Open Com\"." >&2
M2100_COM1="$link" "$root/build/ui/VEK_RT_Com_M2100"
