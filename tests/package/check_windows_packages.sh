#!/usr/bin/env bash
# Builds the Windows packages from a built tree and checks them under wine:
# the zip holds the three programs, the README and the licence; the
# installer runs silently (/S), puts the files and a Start-menu entry in
# place, and its uninstaller takes them away again.
#   tests/package/check_windows_packages.sh BUILD_WIN_DIR WINE_RUN
set -euo pipefail
build=$(cd "$1" && pwd)
wine_run=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G "ZIP;NSIS" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack"; }
name=VEK_RT_Com_M2100-1.0.0.1-win64
zip="$build/$name.zip"
installer="$build/$name.exe"

unzip -Z1 "$zip" | sort >"$work/zip-files"
printf '%s\n' "$name/LICENSE.txt" "$name/README.md" "$name/VEK_RT_Com_M2100.exe" "$name/m2100-sim.exe" \
  "$name/m2100ctl.exe" | sort >"$work/expected"
diff -u "$work/expected" "$work/zip-files" || fail "the zip's files"

prefix=${WINEPREFIX:-$(cd "$(dirname "$wine_run")/.." && pwd)/build-win/wineprefix}
drive="$prefix/drive_c"
installed="$drive/Program Files/VEK_RT_Com_M2100"
menu="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/VEK_RT_Com_M2100"
gone() { [ ! -e "$installed" ] && [ ! -e "$menu" ]; }
# Runs the uninstaller and waits for it: it copies itself away and lets
# the first process end at once.
uninstall() {
  [ -e "$installed/Uninstall.exe" ] || return 0
  "$wine_run" 'C:\Program Files\VEK_RT_Com_M2100\Uninstall.exe' /S </dev/null >/dev/null 2>&1 || true
  for _ in $(seq 120); do gone && return 0; sleep 0.25; done
  return 1
}
uninstall || fail "a copy left by an earlier run could not be removed"

"$wine_run" "$installer" /S </dev/null >/dev/null 2>&1 || fail "the installer failed"
for file in VEK_RT_Com_M2100.exe m2100ctl.exe m2100-sim.exe README.md LICENSE.txt Uninstall.exe; do
  [ -f "$installed/$file" ] || fail "not installed: $file"
done
[ -f "$menu/VEK_RT_Com_M2100.lnk" ] || fail "no Start-menu entry"
[ -f "$menu/Uninstall.lnk" ] || fail "no uninstaller in the Start menu"
version=$("$wine_run" 'C:\Program Files\VEK_RT_Com_M2100\m2100ctl.exe' --version </dev/null 2>/dev/null | tr -d '\r')
[ "$version" = 1.0.0.1 ] || fail "installed m2100ctl.exe --version gave '$version'"
version=$("$wine_run" 'C:\Program Files\VEK_RT_Com_M2100\VEK_RT_Com_M2100.exe' --version </dev/null 2>/dev/null | tr -d '\r')
[ "$version" = 1.0.0.1 ] || fail "installed VEK_RT_Com_M2100.exe --version gave '$version'"

uninstall || fail "the uninstaller left files behind: $(ls "$installed" "$menu" 2>&1 | tr '\n' ' ')"
echo "Windows packages checked"
