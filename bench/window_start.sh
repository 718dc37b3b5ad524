#!/usr/bin/env bash
# The console window's start time (from exec to its window on the screen)
# and its memory (resident, once up), for two builds side by side in one
# run, alternating, on a private Xvfb display. The traffic window is closed.
#   bench/window_start.sh BEFORE_BINARY AFTER_BINARY [RUNS]
# Needs Xvfb and xdotool.
set -euo pipefail
before=$(realpath "$1")
after=$(realpath "$2")
runs=${3:-15}
display=""
for n in $(seq 70 99); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.05; done
export DISPLAY=$display
work=$(mktemp -d)
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT

# One start: milliseconds to the visible window, then the resident KiB.
measure() {
  local binary=$1 start pid window end rss
  start=$(date +%s%N)
  (cd "$work" && exec "$binary") >/dev/null 2>"$work/err" &
  pid=$!
  window=""
  while [ -z "$window" ]; do
    kill -0 "$pid" 2>/dev/null || { echo "window_start: $binary ended before its window came: $(cat "$work/err")" >&2; exit 1; }
    window=$(xdotool search --onlyvisible --pid "$pid" --name 'Morvane-VEK V1.0 Com_M2100' 2>/dev/null | head -1 || true)
    [ -n "$window" ] || sleep 0.005
  done
  end=$(date +%s%N)
  sleep 0.3  # settled
  rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  echo "$(((end - start) / 1000000)) $rss"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

for _ in $(seq "$runs"); do
  measure "$before" >>"$work/before"
  measure "$after" >>"$work/after"
done
printf '%-8s %10s %12s\n' build "start ms" "resident KiB"
for which in before after; do
  printf '%-8s %10s %12s\n' "$which" "$(cut -d' ' -f1 "$work/$which" | median)" "$(cut -d' ' -f2 "$work/$which" | median)"
done
