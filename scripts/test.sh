#!/usr/bin/env bash
# Builds everything and runs every test: unit, integration, window and a
# bounded fuzz run of the reply decoder.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
ctest --test-dir build --output-on-failure --timeout 900
