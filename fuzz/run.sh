#!/usr/bin/env bash
# Builds the decoder's fuzz target with clang and runs it for a bounded time.
# Usage: fuzz/run.sh SECONDS BUILD_DIR. Exits non-zero on any finding.
set -euo pipefail
seconds=${1:-60}
build=${2:-build/fuzz}
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ not found" >&2
  exit 1
fi
cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 >/dev/null
corpus="$build/corpus"
mkdir -p "$corpus"
n=0
while read -r line; do
  [ -n "$line" ] || continue
  n=$((n + 1))
  bytes=""
  for b in $line; do bytes+="\\x$b"; done
  printf "$bytes" > "$corpus/seed$n"
done < "$here/seeds.txt"
cd "$build"
./decode_reply_fuzz -max_total_time="$seconds" -max_len=256 -print_final_stats=1 corpus
