#!/usr/bin/env bash
# Every option a program's --help lists has its entry in the OPTIONS of its
# man page (a line that begins with the option, as .B, .BI or .BR give it),
# and the page renders without a warning.
#   tests/e2e/package/check_man_options.sh MAN_PAGE PROGRAM
set -euo pipefail
page=$1
program=$2
options=$("$program" --help | grep -oE '^ +(-[a-zA-Z],)?--[a-z0-9-]+' | sed 's/.*--/--/' | sort -u)
[ -n "$options" ] || { echo "FAIL: $program --help lists no option" >&2; exit 1; }
# An entry's line: ".BI \-\-port " PORT"", ".BR \-\-help ", " \-\-version".
entries=$(grep -E '^\.B[IR]? ' "$page" | sed 's/\\-/-/g')
status=0
while IFS= read -r option; do
  grep -qE -- "(^|[ \"])$option( |\"|$)" <<<"$entries" ||
    { echo "FAIL: $page has no entry for $option ($program --help lists it)" >&2; status=1; }
done <<<"$options"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || { echo "FAIL: $page: $warnings" >&2; status=1; }
[ $status -eq 0 ] && echo "$page: the $(wc -l <<<"$options") options of $program --help"
exit $status
