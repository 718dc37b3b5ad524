#!/usr/bin/env bash
# Runs the console's main job. Arguments go to m2100ctl (default: --help).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
if [ $# -eq 0 ]; then set -- --help; fi
exec build/cli/m2100ctl "$@"
