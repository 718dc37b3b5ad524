#!/usr/bin/env bash
# Installs the Debian package on a fresh Debian 12 root, as a new machine
# has it, and checks it there: apt pulls its dependencies, the programs
# answer --version from their installed paths, the desktop entry and the
# metainfo validate, a font it brings covers every Chinese message, the
# desktop entry's Exec line starts the console for a new user, whose
# message box a screenshot shows and whose log lands in the user's own
# folder, m2100d's man page and help show, m2100d serves the simulator's
# state to an HTTP client, and purging the package leaves nothing behind.
# Needs root, debootstrap and Debian's mirror; takes a few minutes, so it is
# not part of scripts/test.sh.
#   scripts/check-install.sh [PACKAGE.deb]    (default: builds it into build/)
# The screenshot of the console's first message is left in
# build/check-install-message.png (M2100_SCREENSHOT gives another path).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ "$(id -u)" -eq 0 ] || { echo "check-install: needs root (debootstrap, chroot)" >&2; exit 2; }
mirror=${M2100_DEBIAN_MIRROR:-http://deb.debian.org/debian}

deb=${1:-}
if [ -z "$deb" ]; then
  "$root/scripts/build.sh"
  (cd "$root/build" && cpack -G DEB >/dev/null)
  deb=$(ls "$root"/build/vek-rt-com-m2100_*_amd64.deb)
fi
command -v debootstrap >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap >&2

work=$(mktemp -d)
target=$(mktemp -d /var/tmp/m2100-debian12-XXXXXX)
chmod 755 "$target"  # apt in the root downloads as _apt
# Ends what runs in the root (the display, the simulator, the window).
stop_in_root() {
  local pid
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    if [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$target" ]; then kill "-$1" "$pid" 2>/dev/null || true; fi
  done
}
cleanup() {
  stop_in_root KILL
  for m in dev/pts dev proc sys; do umount "$target/$m" 2>/dev/null || true; done
  rm -rf --one-file-system "$target" "$work"
}
trap cleanup EXIT
fail() { echo "check-install: FAIL: $*" >&2; exit 1; }
in_root() { chroot "$target" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

echo "check-install: making a Debian 12 root in $target" >&2
debootstrap --variant=minbase bookworm "$target" "$mirror" >"$target.log" 2>&1 || { tail -20 "$target.log" >&2; fail debootstrap; }
rm -f "$target.log"
mount -t proc proc "$target/proc"
mount -t sysfs sys "$target/sys"
mount --bind /dev "$target/dev"
mount --bind /dev/pts "$target/dev/pts"
cp /etc/resolv.conf "$target/etc/resolv.conf"

# The validators and the desktop stand-in (a display, a way to press keys,
# screenshots, the font query) first, so that what the package brings can
# be told apart.
in_root apt-get update -qq
DEBIAN_FRONTEND=noninteractive in_root apt-get install -y -qq --no-install-recommends desktop-file-utils appstream \
  fontconfig xvfb xauth xdotool imagemagick man-db >/dev/null || fail "installing the validators"
in_root useradd -m -s /bin/sh ana

snapshot() {
  (cd "$target" && find . -xdev \( -path ./proc -o -path ./sys -o -path ./dev -o -path ./tmp -o -path ./var/cache \
     -o -path ./var/log -o -path ./var/lib/apt -o -path ./var/lib/dpkg -o -path ./run \) -prune \
     -o -print | sed 's/^\.//' | grep -vE "$system_caches" | sort)
}
# Caches the system's triggers rebuild when any package adds or takes icons,
# desktop entries or man pages.
system_caches='/icon-theme\.cache$|/applications/mimeinfo\.cache$|^/var/cache/man'

snapshot >"$work/before"

cp "$deb" "$target/tmp/package.deb"
echo "check-install: apt install ./package.deb" >&2
DEBIAN_FRONTEND=noninteractive in_root apt-get install -y -qq /tmp/package.deb >/dev/null || fail "apt install"
for library in libqt6widgets6 qt6-qpa-plugins; do
  in_root dpkg -s "$library" >/dev/null 2>&1 || fail "apt did not bring $library"
done

for program in VEK_RT_Com_M2100 m2100ctl m2100-sim m2100d; do
  path=$(in_root sh -c "command -v $program") || fail "$program not on PATH"
  [ "$path" = "/usr/bin/$program" ] || fail "$program is at $path"
  [ "$(in_root "$path" --version)" = 1.0.0.1 ] || fail "$program --version"
done
in_root desktop-file-validate /usr/share/applications/com.morvane.VEK_RT_Com_M2100.desktop || fail "desktop entry"
in_root appstreamcli validate --no-net /usr/share/metainfo/com.morvane.VEK_RT_Com_M2100.metainfo.xml || fail "metainfo"
in_root sh -c 'cd /tmp && m2100ctl ports' >/dev/null || fail "m2100ctl ports"
# The service's man page and help, as an admin would look.
in_root sh -c 'MANWIDTH=80 man -P cat m2100d' >"$work/m2100d.man" 2>&1 || fail "man m2100d: $(cat "$work/m2100d.man")"
grep -q 'm2100d@.service' "$work/m2100d.man" || fail "man m2100d says nothing of the unit"
in_root m2100d --help >"$work/m2100d.help" 2>&1 || fail "m2100d --help: $(cat "$work/m2100d.help")"
grep -q -- '--port' "$work/m2100d.help" || fail "m2100d --help lists no --port"
[ -f "$target/usr/lib/systemd/system/m2100d@.service" ] || fail "no m2100d@.service"
# Qt finds its display plugins: the window gets as far as a message about
# the missing display rather than about a missing plugin.
if in_root sh -c 'QT_QPA_PLATFORM=offscreen timeout 5 VEK_RT_Com_M2100' 2>"$work/window.err"; then :; fi
if grep -q 'Could not find the Qt platform plugin' "$work/window.err"; then fail "$(cat "$work/window.err")"; fi

# Every character of the console's Chinese messages has a font.
chars=$(python3 -c "
import sys
text = open(sys.argv[1], encoding='utf-8').read()
print(' '.join('%x' % ord(c) for c in sorted({c for c in text if ord(c) > 127})))" "$root/console/messages.h")
[ -n "$chars" ] || fail "no Chinese characters found in console/messages.h"
fonts=$(in_root fc-list ":charset=$chars" family)
[ -n "$fonts" ] || fail "no installed font has every character of the messages: $chars"
echo "check-install: the messages' $(wc -w <<<"$chars") characters are in: $(head -1 <<<"$fonts")" >&2

# The menu entry as a new user's desktop opens it: its Exec line, in the
# user's home, with a simulator behind Com1. Tab from the COM list to
# "Open Com", Space presses it; its message box is photographed, and the
# log file is looked for in the user's state folder.
exec_line=$(sed -n 's/^Exec=//p' "$target/usr/share/applications/com.morvane.VEK_RT_Com_M2100.desktop" | sed 's/ %[fFuU]//g')
[ -n "$exec_line" ] || fail "the desktop entry has no Exec line"
as_user() {
  chroot --userspec=ana:ana "$target" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/home/ana \
    LANG=C.UTF-8 DISPLAY=:7 "$@"
}
in_root sh -c 'mkdir -p /tmp/.X11-unix && chmod 1777 /tmp/.X11-unix'
as_user sh -c 'Xvfb :7 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &'
for _ in $(seq 100); do [ -e "$target/tmp/.X11-unix/X7" ] && break; sleep 0.1; done
as_user sh -c 'm2100-sim --baud 0 --link /tmp/m2100 >/tmp/sim.out 2>&1 &'
for _ in $(seq 100); do [ -e "$target/tmp/m2100" ] && break; sleep 0.1; done
[ -e "$target/tmp/m2100" ] || fail "the simulator did not start"
as_user sh -c "cd /home/ana && M2100_COM1=/tmp/m2100 $exec_line >/tmp/window.out 2>&1 &"
window=""
for _ in $(seq 100); do
  window=$(as_user xdotool search --name 'Morvane-VEK V1.0 Com_M2100' 2>/dev/null | head -1) && [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || fail "the desktop entry's Exec line ($exec_line) showed no window: $(cat "$target/tmp/window.out")"
as_user xdotool windowfocus --sync "$window"
sleep 0.5
as_user xdotool key Tab space
box=""
for _ in $(seq 100); do
  box=$(as_user xdotool search --name '^VEK_RT_Com_M2100$' 2>/dev/null | head -1) && [ -n "$box" ] && break
  sleep 0.1
done
[ -n "$box" ] || fail "pressing Open Com showed no message"
sleep 0.5
shot=${M2100_SCREENSHOT:-$root/build/check-install-message.png}
as_user import -window root /tmp/message.png || fail "screenshot"
mkdir -p "$(dirname "$shot")"
cp "$target/tmp/message.png" "$shot"
echo "check-install: the first message, as the user saw it: $shot" >&2
ls "$target"/home/ana/.local/state/VEK_RT_Com_M2100/vek_rt_v1.0_*.log >/dev/null 2>&1 \
  || fail "no log file in the user's state folder: $(ls -la "$target/home/ana" "$target/home/ana/.local/state" 2>&1)"
[ -z "$(ls "$target/home/ana" | grep '^vek_rt')" ] || fail "the log landed in the home folder"

# m2100d as its unit runs it, but started directly (systemd does not run
# in a chroot): a user with no home, the ports file read from /etc, a token
# made in the state folder first; on Com1, which the ports file leads to a
# simulator of its own (the window holds the first); on a port the system
# picks, printed. GET /api/state with the token answers the simulator's
# state (its sources at start are 1 2 3 4).
as_user sh -c 'm2100-sim --baud 0 --link /tmp/m2100d-line >/tmp/sim-m2100d.out 2>&1 &'
for _ in $(seq 100); do [ -e "$target/tmp/m2100d-line" ] && break; sleep 0.1; done
[ -e "$target/tmp/m2100d-line" ] || fail "the second simulator did not start"
mkdir -p "$target/etc/VEK_RT_Com_M2100"
echo 'COM1=/tmp/m2100d-line' >"$target/etc/VEK_RT_Com_M2100/ports.conf"
as_service() {
  chroot --userspec=ana:ana "$target" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/ LANG=C.UTF-8 \
    XDG_CONFIG_HOME=/etc XDG_STATE_HOME=/tmp/m2100d-state "$@"
}
token_file=$(as_service m2100d --new-token) || fail "m2100d --new-token"
[ "$token_file" = /tmp/m2100d-state/VEK_RT_Com_M2100/m2100d.token ] || fail "m2100d --new-token wrote $token_file"
as_service sh -c "cd / && m2100d --port COM1 --no-log --http 127.0.0.1:0 --token-file $token_file >/tmp/m2100d.out 2>&1 &"
url=""
for _ in $(seq 100); do
  url=$(sed -n 's|^listening on \(http://127\.0\.0\.1:[0-9]*\).*|\1|p' "$target/tmp/m2100d.out" | head -1)
  [ -n "$url" ] && break
  sleep 0.1
done
[ -n "$url" ] || fail "m2100d did not start: $(cat "$target/tmp/m2100d.out")"
state=$(python3 - "$url/api/state" "$target$token_file" <<'PY'
import json, sys, time, urllib.request
token = open(sys.argv[2]).read().strip()
request = urllib.request.Request(sys.argv[1], headers={"Authorization": "Bearer " + token})
for _ in range(100):
    with urllib.request.urlopen(request, timeout=5) as answer:
        state = json.load(answer)
    if state["line"]["state"] == "up":
        break
    time.sleep(0.1)
print(state["line"]["state"], *(state["crosspoints"][d] for d in ("pgm", "pst", "aux1", "aux2")),
      state["line"]["reason"])
PY
) || fail "GET /api/state from m2100d"
[ "$state" = "up 1 2 3 4 " ] || fail "m2100d's state: $state ($(cat "$target/tmp/m2100d.out"))"
echo "check-install: m2100d serves the simulator's state at $url/api/state" >&2

stop_in_root TERM
sleep 1
stop_in_root KILL
rm -r "$target/etc/VEK_RT_Com_M2100"

in_root dpkg -L vek-rt-com-m2100 | sort >"$work/owned"
snapshot >"$work/installed"
echo "check-install: apt purge vek-rt-com-m2100" >&2
DEBIAN_FRONTEND=noninteractive in_root apt-get purge -y -qq vek-rt-com-m2100 >/dev/null || fail "apt purge"
rm -f "$target/tmp/package.deb"
snapshot >"$work/after"
# Purging takes away exactly what the package brought and nothing else.
comm -13 "$work/installed" "$work/after" >"$work/appeared"
[ ! -s "$work/appeared" ] || fail "purging made files: $(tr '\n' ' ' <"$work/appeared")"
comm -23 "$work/installed" "$work/after" >"$work/removed"
comm -23 "$work/removed" "$work/owned" >"$work/others"
[ ! -s "$work/others" ] || fail "purging removed files not the package's: $(tr '\n' ' ' <"$work/others")"
# Of what the package owned, only folders other packages share remain.
while IFS= read -r path; do
  [ -d "$target$path" ] || echo "$path"
done < <(comm -12 "$work/after" "$work/owned") >"$work/left"
[ -e "$target/usr/share/doc/vek-rt-com-m2100" ] && echo /usr/share/doc/vek-rt-com-m2100 >>"$work/left"
[ ! -s "$work/left" ] || fail "left behind: $(tr '\n' ' ' <"$work/left")"
echo "check-install: installed, checked and removed cleanly on Debian 12"
