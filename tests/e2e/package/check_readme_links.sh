#!/usr/bin/env bash
# Every relative link of an installed README (its documents and pictures)
# leads to a file installed beside it.
#   tests/e2e/package/check_readme_links.sh INSTALLED_README
set -euo pipefail
readme=$1
folder=$(dirname "$readme")
# Markdown's "](target)", without web addresses and anchors.
links=$(grep -o '](\([^)]*\))' "$readme" | sed -e 's/^](//' -e 's/)$//' -e 's/#.*//' | grep -v -E '^$|^[a-z]+:' \
  | sort -u || true)
[ -n "$links" ] || { echo "FAIL: no relative link found in $readme" >&2; exit 1; }
status=0
while IFS= read -r link; do
  [ -f "$folder/$link" ] || { echo "FAIL: $readme links to $link, which is not installed" >&2; status=1; }
done <<<"$links"
[ $status -eq 0 ] && echo "README links: $(wc -l <<<"$links") installed beside it"
exit $status
