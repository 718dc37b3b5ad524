#!/usr/bin/env bash
# Cross-builds the Windows programs with mingw-w64 into build-win/,
# incrementally: VEK_RT_Com_M2100.exe, m2100ctl.exe, m2100-sim.exe and the
# test programs that run under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh windows
if [ ! -f build-win/CMakeCache.txt ]; then
  cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release >&2
fi
cmake --build build-win -j"$(nproc)" >&2
