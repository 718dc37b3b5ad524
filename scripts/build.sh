#!/usr/bin/env bash
# Builds into build/, incrementally.
#   scripts/build.sh          everything: the programs, tests, benchmarks, packages
#   scripts/build.sh --lean   only the window, the simulator and the client, with
#                             a progress line (what scripts/run.sh needs)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = --lean ]; then
  scripts/setup.sh run
  if [ ! -f build/CMakeCache.txt ]; then
    echo "build: configuring build/" >&2
    mkdir -p build
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DM2100_BUILD_TESTS=OFF -DM2100_BUILD_BENCH=OFF -DM2100_PACKAGING=OFF >build/.configure.log 2>&1 \
      || { cat build/.configure.log >&2; exit 1; }
  fi
  log=build/.build.log
  what="building the window, the simulator and the client"
  [ -t 2 ] || echo "build: $what" >&2
  # make's "[ 42%]" lines become one line that counts up.
  set +e
  cmake --build build -j"$(nproc)" --target m2100_programs 2>&1 | tee "$log" |
    while IFS= read -r line; do
      if [[ $line =~ ^\[\ *([0-9]+)%\] ]] && [ -t 2 ]; then
        printf '\rbuild: %s: %3d%%' "$what" "${BASH_REMATCH[1]}" >&2
      fi
    done
  status=${PIPESTATUS[0]}
  set -e
  if [ -t 2 ]; then printf '\n' >&2; fi
  if [ "$status" -ne 0 ]; then
    grep -E 'error|Error' -A3 "$log" >&2 || cat "$log" >&2
    exit "$status"
  fi
  echo "build: the window, the simulator and the client are built" >&2
  exit 0
fi

scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DM2100_BUILD_TESTS=ON -DM2100_BUILD_BENCH=ON -DM2100_PACKAGING=ON >&2
cmake --build build -j"$(nproc)" >&2
