#!/usr/bin/env bash
# Builds the Windows packages from a built tree and checks them under wine:
# the zip holds the four programs, the README with the documents it links
# to, and the licence; the installer runs silently (/S), puts the files and a
# Start-menu entry in place (the README's links lead to files beside it);
# the entry, opened as a user opens it, starts the console, which logs into
# the user's own folder; the uninstaller takes it all away again. Installed
# with /SERVICE, m2100d runs as a Windows service, which the uninstaller
# stops and removes.
#   tests/e2e/package/check_windows_packages.sh BUILD_WIN_DIR WINE_RUN M2100_SIM
set -euo pipefail
build=$(cd "$1" && pwd)
wine_run=$2
sim=$3
work=$(mktemp -d)
sim_pid=""
finish() {
  [ -z "$sim_pid" ] || kill "$sim_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G "ZIP;NSIS" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack"; }
name=VEK_RT_Com_M2100-1.0.0.1-win64
zip="$build/$name.zip"
installer="$build/$name.exe"

unzip -Z1 "$zip" | sort >"$work/zip-files"
printf '%s\n' "$name/LICENSE.txt" "$name/README.md" "$name/VEK_RT_Com_M2100.exe" "$name/m2100-sim.exe" \
  "$name/m2100ctl.exe" "$name/m2100d.exe" "$name/docs/" "$name/docs/console-window.png" "$name/docs/message-box.png" \
  "$name/docs/performance.md" "$name/docs/traffic-window-win.png" "$name/docs/traffic-window.png" \
  "$name/docs/web-panel-phone.png" "$name/docs/web-panel.png" "$name/docs/windows.md" | sort >"$work/expected"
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
for file in VEK_RT_Com_M2100.exe m2100ctl.exe m2100-sim.exe m2100d.exe README.md LICENSE.txt Uninstall.exe; do
  [ -f "$installed/$file" ] || fail "not installed: $file"
done
"$(dirname "$0")/check_readme_links.sh" "$installed/README.md" || fail "the installed README's links"
[ -f "$menu/VEK_RT_Com_M2100.lnk" ] || fail "no Start-menu entry"
[ -f "$menu/Uninstall.lnk" ] || fail "no uninstaller in the Start menu"
version=$("$wine_run" 'C:\Program Files\VEK_RT_Com_M2100\m2100ctl.exe' --version </dev/null 2>/dev/null | tr -d '\r')
[ "$version" = 1.0.0.1 ] || fail "installed m2100ctl.exe --version gave '$version'"
version=$("$wine_run" 'C:\Program Files\VEK_RT_Com_M2100\m2100d.exe' --version </dev/null 2>/dev/null | tr -d '\r')
[ "$version" = 1.0.0.1 ] || fail "installed m2100d.exe --version gave '$version'"
version=$("$wine_run" 'C:\Program Files\VEK_RT_Com_M2100\VEK_RT_Com_M2100.exe' --version </dev/null 2>/dev/null | tr -d '\r')
[ "$version" = 1.0.0.1 ] || fail "installed VEK_RT_Com_M2100.exe --version gave '$version'"

# The Start-menu entry, opened as the shell opens it, with a switcher
# simulator behind Com1: the driver finds the console it started, opens and
# closes the port, and looks for the log in %LOCALAPPDATA%.
ports="$build/wine-ports"
mkdir -p "$ports"
rm -f "$ports/com1"
"$sim" --baud 0 --link "$ports/com1" >"$work/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 200); do [ -e "$ports/com1" ] && break; sleep 0.05; done
[ -e "$ports/com1" ] || fail "the simulator did not start: $(cat "$work/sim.out")"
M2100_WINE_TIMEOUT=60 "$wine_run" start 'C:\ProgramData\Microsoft\Windows\Start Menu\Programs\VEK_RT_Com_M2100\VEK_RT_Com_M2100.lnk' \
  </dev/null >"$work/start.out" 2>&1 || fail "wine start on the entry: $(cat "$work/start.out")"
M2100_WINE_TIMEOUT=120 "$wine_run" "$build/ui/window_driver.exe" --gtest_also_run_disabled_tests \
  --gtest_filter='*StartedFromItsMenuEntry*' </dev/null >"$work/driver.out" 2>&1 \
  || fail "the Start-menu entry: $(cat "$work/driver.out")"
grep -q '\[  PASSED  \] 1 test' "$work/driver.out" || fail "the entry's check did not run: $(cat "$work/driver.out")"
kill "$sim_pid" 2>/dev/null || true
wait "$sim_pid" 2>/dev/null || true
sim_pid=""

uninstall || fail "the uninstaller left files behind: $(ls "$installed" "$menu" 2>&1 | tr '\n' ' ')"

# The optional component, asked for on a silent install's command line:
# m2100d as the Windows service m2100d-COM1, started at once (COM1 leads to
# nothing here: its line is down, and it serves); a plain install has none.
# The uninstaller stops and removes it.
service=m2100d-COM1
"$wine_run" sc query "$service" </dev/null >/dev/null 2>&1 && fail "the plain install left a service $service"
messages="$drive/ProgramData/VEK_RT_Com_M2100/logs/$service/m2100d-messages.txt"
rm -f "$ports/com1" "$messages"
"$wine_run" "$installer" /S /SERVICE </dev/null >/dev/null 2>&1 || fail "the installer with /SERVICE failed"
key="HKLM\\System\\CurrentControlSet\\Services\\$service"
image=$("$wine_run" reg query "$key" /v ImagePath </dev/null 2>/dev/null | tr -d '\r') || fail "/SERVICE installed no service $service"
case $image in
  *'C:\Program Files\VEK_RT_Com_M2100\m2100d.exe'*" --service $service --port COM1 "*) ;;
  *) fail "the service $service runs: $image" ;;
esac
running=""
for _ in $(seq 100); do
  "$wine_run" sc query "$service" </dev/null 2>/dev/null | grep -q RUNNING && grep -q '^listening on' "$messages" 2>/dev/null \
    && { running=yes; break; }
  sleep 0.1
done
[ -n "$running" ] || fail "the service $service did not start: $(cat "$messages" 2>&1)"
uninstall || fail "the uninstaller of the service's install left files behind"
"$wine_run" sc query "$service" </dev/null >/dev/null 2>&1 && fail "the uninstaller left the service $service"
[ "$(tail -n 1 "$messages" | tr -d '\r')" = "m2100d: stopped" ] || fail "the service did not stop cleanly: $(cat "$messages")"
echo "Windows packages checked"
