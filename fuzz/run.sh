#!/usr/bin/env bash
# Builds a fuzz target with clang and runs it for a bounded time.
# Usage: fuzz/run.sh TARGET SECONDS BUILD_DIR, TARGET one of decode_reply,
# channel_text, frame_assembler, telnet_decoder, ports_file, json_command, text_command, videohub_block. Exits non-zero on any finding.
set -euo pipefail
target=${1:?TARGET}
seconds=${2:-60}
build=${3:-build/fuzz}
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ not found" >&2
  exit 1
fi
cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target "${target}_fuzz" >/dev/null
corpus="$build/corpus-$target"
mkdir -p "$corpus"
# Seeds: one per line, hex bytes.
seeds="$here/seeds-$target.txt"
if [ -f "$seeds" ]; then
  n=0
  while read -r line; do
    [ -n "$line" ] || continue
    n=$((n + 1))
    bytes=""
    for b in $line; do bytes+="\\x$b"; done
    printf "$bytes" > "$corpus/seed$n"
  done < "$seeds"
fi
cd "$build"
"./${target}_fuzz" -max_total_time="$seconds" -max_len=256 -print_final_stats=1 "corpus-$target"
