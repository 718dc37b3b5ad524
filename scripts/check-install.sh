#!/usr/bin/env bash
# Installs the Debian packages on a fresh Debian 12 root and checks them
# there as an administrator and a new user would, under the root's own
# systemd (252), booted with systemd-nspawn:
# - the sizes: what apt pulls into the fresh root for the tools alone (a
#   headless server) and with the console, printed; nothing graphical for
#   the tools, Qt, its plugins and the font for the console;
# - the maintainer scripts where systemd does not run: install, an instance
#   enabled, remove (its enable link gone) and purge;
# - booted: the dependencies as apt resolves them, then the two packages
#   (and no other package with them); the programs answer --version from
#   their installed paths; the desktop entry and the metainfo validate; a
#   font covers every Chinese message; the desktop entry's Exec line starts
#   the console for a new user, whose message box a screenshot shows and
#   whose log lands in the user's own folder; m2100d's man page and help;
# - the unit as README says: a simulator on a pty linked from /run, COM1
#   mapped with m2100ctl, the token given in /etc/default/m2100d,
#   `systemctl enable --now m2100d@COM1`; the API refuses without the token
#   and serves and sets with it; `systemd-analyze security` at 2.0 or
#   better; an upgrade restarts it on the new program; `kill -9` of its
#   main process restarts it; `systemctl stop` ends it with 0 and every set
#   in its log; a second instance on the first one's port ends as failed at
#   its start limit, with the reason in the journal;
# - `apt remove`: no instance left running or loaded, no enable link, no
#   HTTP; `apt purge`: no state, log, ports file or conffile left, and the
#   root as it was before the install (the new user's own files aside).
# Needs root, systemd-nspawn (systemd-container), debootstrap and Debian's
# mirror; exits 77 (skipped) when this machine cannot do it. The host's
# /dev is never mounted into the root: systemd-nspawn gives it its own.
#   scripts/check-install.sh                    builds build/ and its packages
#   scripts/check-install.sh BUILD_DIR          packages BUILD_DIR (built) apart
#   scripts/check-install.sh TOOLS.deb CONSOLE.deb
# The fresh root and the packages apt fetches are kept in
# build/check-install/ (M2100_CHECK_INSTALL_CACHE gives another folder), so
# that a second run needs the mirror only for its package lists. The
# screenshot of the console's first message is left in
# build/check-install-message.png (M2100_SCREENSHOT gives another path).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mirror=${M2100_DEBIAN_MIRROR:-http://deb.debian.org/debian}
skip() { echo "check-install: SKIPPED: $*" >&2; exit 77; }
fail() { echo "check-install: FAIL: $*" >&2; exit 1; }
say() { echo "check-install: $*" >&2; }

[ "$(id -u)" -eq 0 ] || skip "needs root (debootstrap, systemd-nspawn)"
for tool in systemd-nspawn:systemd-container debootstrap:debootstrap; do
  if ! command -v "${tool%%:*}" >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${tool#*:}" >/dev/null 2>&1 \
      || skip "no ${tool%%:*}, and apt could not install ${tool#*:}"
  fi
done

work=$(mktemp -d)
packages=$work/packages
mkdir "$packages"
case $# in
  0)
    "$root/scripts/build.sh"
    (cd "$root/build" && cpack -G DEB >/dev/null)
    cp "$root"/build/vek-rt-com-m2100-tools_*_amd64.deb "$root"/build/vek-rt-com-m2100_*_amd64.deb "$packages/"
    cache=${M2100_CHECK_INSTALL_CACHE:-$root/build/check-install}
    ;;
  1)
    build=$(cd "$1" && pwd)
    # Into a folder of its own, so that it can run beside the package test.
    cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/cpack" >"$work/cpack.log" 2>&1 \
      || { cat "$work/cpack.log" >&2; fail "cpack"; }
    cp "$work"/cpack/*.deb "$packages/"
    cache=${M2100_CHECK_INSTALL_CACHE:-$build/check-install}
    ;;
  2)
    cp "$1" "$2" "$packages/"
    cache=${M2100_CHECK_INSTALL_CACHE:-$root/build/check-install}
    ;;
  *) echo "usage: scripts/check-install.sh [BUILD_DIR | TOOLS.deb CONSOLE.deb]" >&2; exit 2 ;;
esac
tools_deb=$(cd "$packages" && ls vek-rt-com-m2100-tools_*_amd64.deb)
console_deb=$(cd "$packages" && ls vek-rt-com-m2100_*_amd64.deb)
version=$(dpkg-deb -f "$packages/$tools_deb" Version)
mkdir -p "$cache/archives/partial"

# --- The fresh root -----------------------------------------------------------
# Debian 12 as a server has it: minbase with systemd to boot it. Made once,
# kept as a tarball, unpacked afresh for every run.
tarball=$cache/debian12-systemd.tar
if [ ! -f "$tarball" ]; then
  say "making a Debian 12 root with debootstrap (once; kept in $tarball)"
  fresh=$(mktemp -d /var/tmp/m2100-debootstrap-XXXXXX)
  if ! debootstrap --variant=minbase --include=systemd,systemd-sysv,dbus bookworm "$fresh" "$mirror" \
    >"$work/debootstrap.log" 2>&1; then
    tail -5 "$work/debootstrap.log" >&2
    rm -rf --one-file-system "$fresh"
    skip "debootstrap from $mirror failed"
  fi
  tar -C "$fresh" -cf "$tarball.part" .
  mv "$tarball.part" "$tarball"
  rm -rf --one-file-system "$fresh"
fi

target=$(mktemp -d /var/tmp/m2100-debian12-XXXXXX)
nspawn_pid=""
leader=""
# Powers the booted root off (by its systemd, else by the pid of its
# systemd-nspawn), then removes it; never while anything is mounted in it.
cleanup() {
  if [ -n "$nspawn_pid" ] && kill -0 "$nspawn_pid" 2>/dev/null; then
    if [ -n "$leader" ]; then in_root systemctl --no-block poweroff >/dev/null 2>&1 || true; fi
    for _ in $(seq 300); do kill -0 "$nspawn_pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$nspawn_pid" 2>/dev/null; then
      kill -TERM "$nspawn_pid" 2>/dev/null || true
      for _ in $(seq 100); do kill -0 "$nspawn_pid" 2>/dev/null || break; sleep 0.1; done
      kill -KILL "$nspawn_pid" 2>/dev/null || true
    fi
    wait "$nspawn_pid" 2>/dev/null || true
  fi
  if findmnt -rn -o TARGET | grep -q "^$target\(/\|$\)"; then
    echo "check-install: $target still has mounts; left in place" >&2
  else
    rm -rf --one-file-system "$target"
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
tar -C "$target" -xf "$tarball"
chmod 755 "$target"
mkdir -p "$target/root/packages"
cp "$packages"/*.deb "$target/root/packages/"

# The root as a command's root, not booted: the host's network (for apt),
# its own /dev, and apt's downloads kept in the cache.
nspawn_flags=(-q -D "$target" --register=no --resolv-conf=copy-host
              --bind="$cache/archives:/var/cache/apt/archives")
# With no systemd on the host, none to make a scope for the container.
[ -d /run/systemd/system ] || nspawn_flags+=(--keep-unit)
# Without what systemd-nspawn says on leaving where the host's /run is no
# tmpfs ("Attempted to remove disk file system under ... propagate").
# Each systemd-nspawn ends (and powers its root off) when this script does,
# even killed at a time-out: PR_SET_PDEATHSIG.
run_in_root() {
  setpriv --pdeathsig TERM systemd-nspawn "${nspawn_flags[@]}" --as-pid2 --pipe \
    /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@" \
    2> >(grep -v '^Attempted to remove disk file system under' >&2)
}
apt_quiet() { run_in_root apt-get -y -qq -o Dpkg::Use-Pty=0 "$@" >"$work/apt.log" 2>&1 || { tail -20 "$work/apt.log" >&2; return 1; }; }

run_in_root true 2>"$work/nspawn.log" || { cat "$work/nspawn.log" >&2; skip "systemd-nspawn cannot run a command in the root"; }
apt_quiet update || skip "apt-get update from the root failed (Debian's mirror out of reach?)"

# --- What apt pulls in --------------------------------------------------------
# Into the fresh root, for the tools alone (a headless server) and with the
# console, with and without the recommended packages: how many packages
# and their installed size (the sum of their Installed-Size, the packages'
# own included). Each list of packages is kept in $work/pulls-*.
pulls() {
  local name=$1
  shift
  run_in_root apt-get install -s "$@" | sed -n 's/^Inst \([^ ]*\) (\([^ ]*\) .*/\1 \2/p' >"$work/pulls-$name" \
    || fail "apt-get install -s $*"
  local count kib=0 package release
  count=$(wc -l <"$work/pulls-$name")
  while read -r package release; do
    case $package in
      vek-rt-com-m2100-tools) kib=$((kib + $(dpkg-deb -f "$packages/$tools_deb" Installed-Size))) ;;
      vek-rt-com-m2100) kib=$((kib + $(dpkg-deb -f "$packages/$console_deb" Installed-Size))) ;;
      *) echo "$package=$release" ;;
    esac
  done <"$work/pulls-$name" >"$work/versions"
  if [ -s "$work/versions" ]; then
    kib=$((kib + $(run_in_root apt-cache show --no-all-versions $(cat "$work/versions") |
                   sed -n 's/^Installed-Size: //p' | awk '{s += $1} END {print s + 0}')))
  fi
  say "$(printf '%-52s %3d packages, %4d MB installed' "$name:" "$count" $(((kib + 512) / 1024)))"
}
say "the packages' own Installed-Size: $tools_deb $(dpkg-deb -f "$packages/$tools_deb" Installed-Size) KiB," \
  "$console_deb $(dpkg-deb -f "$packages/$console_deb" Installed-Size) KiB"
pulls tools "/root/packages/$tools_deb"
pulls tools-without-recommends --no-install-recommends "/root/packages/$tools_deb"
pulls tools-and-console "/root/packages/$tools_deb" "/root/packages/$console_deb"
pulls tools-and-console-without-recommends --no-install-recommends "/root/packages/$tools_deb" "/root/packages/$console_deb"
# A headless server gets no toolkit, display, graphics or font with the tools.
graphical='qt6|libx|xcb|gtk|wayland|mesa|libgl|fonts-|fontconfig|x11|cairo|pango|dconf|at-spi'
if grep -E "$graphical" "$work/pulls-tools"; then fail "the tools pull in graphical packages (above)"; fi
for library in libqt6widgets6 qt6-qpa-plugins fonts-wqy-microhei; do
  grep -q "^$library " "$work/pulls-tools-and-console" || fail "apt would not bring $library with the console"
done

# --- The maintainer scripts where systemd does not run ------------------------
say "the tools where systemd does not run: install, enable, remove, purge"
apt_quiet install "/root/packages/$tools_deb" || fail "apt-get install of the tools without systemd"
run_in_root systemctl enable m2100d@COM1.service >/dev/null 2>&1 || fail "systemctl enable m2100d@COM1 without systemd"
[ -L "$target/etc/systemd/system/multi-user.target.wants/m2100d@COM1.service" ] || fail "no enable link for m2100d@COM1"
apt_quiet remove vek-rt-com-m2100-tools || fail "apt-get remove of the tools without systemd"
[ -z "$(ls "$target"/etc/systemd/system/*/m2100d@* 2>/dev/null)" ] \
  || fail "remove without systemd left: $(ls "$target"/etc/systemd/system/*/m2100d@*)"
apt_quiet purge vek-rt-com-m2100-tools || fail "apt-get purge of the tools without systemd"
[ ! -e "$target/etc/default/m2100d" ] || fail "purge without systemd left /etc/default/m2100d"

# The check's own tools (an administrator's curl; the validators and the
# desktop stand-in: a display, a way to press keys, screenshots, the font
# query) first, so that what the packages bring can be told apart; then
# the packages' dependencies fetched, for the booted root has no network.
apt_quiet install --no-install-recommends curl desktop-file-utils appstream fontconfig xvfb xauth xdotool \
  imagemagick man-db || fail "installing the check's tools"
apt_quiet install --download-only "/root/packages/$tools_deb" "/root/packages/$console_deb" \
  || fail "fetching the packages' dependencies"
run_in_root useradd -m -s /bin/sh ana

# --- Booted --------------------------------------------------------------------
say "booting the root with systemd-nspawn"
setpriv --pdeathsig TERM systemd-nspawn "${nspawn_flags[@]}" -b --private-network --console=read-only \
  >"$work/boot.log" 2>&1 &
nspawn_pid=$!
# The root's init: nspawn's child, once it is systemd. Before its exec it
# is still nspawn, in namespaces not yet the root's.
for _ in $(seq 300); do
  leader=$(cat /proc/"$nspawn_pid"/task/*/children 2>/dev/null | awk '{print $1}' | head -1) || true
  [ -n "$leader" ] && [ "$(cat /proc/"$leader"/comm 2>/dev/null)" = systemd ] && break
  leader=""
  sleep 0.1
done
[ -n "$leader" ] || { cat "$work/boot.log" >&2; skip "systemd-nspawn did not boot the root"; }
in_root() {
  nsenter --target "$leader" --all --root --wd -- \
    /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"
}
as_user() {
  in_root setpriv --reuid=ana --regid=ana --init-groups \
    /usr/bin/env -i PATH=/usr/bin:/bin HOME=/home/ana LANG=C.UTF-8 DISPLAY=:7 "$@"
}
# "offline" until its manager is there to ask.
booted=""
for _ in $(seq 60); do
  booted=$(in_root timeout 120 systemctl is-system-running --wait 2>/dev/null) || true
  case $booted in offline | "") sleep 1 ;; *) break ;; esac
done
case $booted in
  running) ;;
  degraded) say "booted degraded: $(in_root systemctl --failed --plain --no-legend | tr '\n' ' ')" ;;
  *) tail -20 "$work/boot.log" >&2; skip "the root's systemd did not come up (${booted:-no answer})" ;;
esac
say "booted: $(in_root systemctl --version | head -1)"

snapshot() {
  (cd "$target" && find . -xdev \( -path ./proc -o -path ./sys -o -path ./dev -o -path ./tmp -o -path ./var/cache \
     -o -path ./var/log -o -path ./var/lib/apt -o -path ./var/lib/dpkg -o -path ./run -o -path ./home/ana \) -prune \
     -o -print | sed 's/^\.//' | grep -vE "$system_caches" | sort)
}
# Caches the system's triggers rebuild when any package adds or takes icons,
# desktop entries or man pages.
system_caches='/icon-theme\.cache$|/applications/mimeinfo\.cache$'
# What the packages depend on first, as apt resolves it for them here, so
# that the root before and after them can be compared file by file.
installed_packages() { in_root dpkg-query -W -f='${Package} ${Status}\n' | sed -n 's/ install ok installed$//p' | sort; }
in_root apt-get install -s "/root/packages/$tools_deb" "/root/packages/$console_deb" |
  sed -n 's/^Inst \([^ ]*\) .*/\1/p' | grep -v '^vek-rt-com-m2100' >"$work/dependencies" || true
say "apt-get install the packages' $(wc -l <"$work/dependencies") dependencies not yet in the root"
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $(cat "$work/dependencies") >"$work/apt.log" 2>&1 \
  || { tail -20 "$work/apt.log" >&2; fail "installing the dependencies"; }
installed_packages >"$work/packages-before"
snapshot >"$work/before"

say "apt-get install ./$tools_deb ./$console_deb"
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "/root/packages/$tools_deb" \
  "/root/packages/$console_deb" >"$work/apt.log" 2>&1 || { tail -20 "$work/apt.log" >&2; fail "apt install"; }
installed_packages | comm -13 "$work/packages-before" - | tr '\n' ' ' >"$work/brought"
[ "$(cat "$work/brought")" = "vek-rt-com-m2100 vek-rt-com-m2100-tools " ] \
  || fail "apt brought more than the two packages: $(cat "$work/brought")"

for program in VEK_RT_Com_M2100 m2100ctl m2100-sim m2100d; do
  path=$(in_root sh -c "command -v $program") || fail "$program not on PATH"
  [ "$path" = "/usr/bin/$program" ] || fail "$program is at $path"
  [ "$(in_root "$path" --version)" = "$version" ] || fail "$program --version"
done
in_root desktop-file-validate /usr/share/applications/com.morvane.VEK_RT_Com_M2100.desktop || fail "desktop entry"
in_root appstreamcli validate --no-net /usr/share/metainfo/com.morvane.VEK_RT_Com_M2100.metainfo.xml >/dev/null \
  || fail "metainfo"
in_root sh -c 'cd /tmp && m2100ctl ports' >/dev/null || fail "m2100ctl ports"
# The service's man page and help, as an admin would look.
in_root sh -c 'MANWIDTH=80 man -P cat m2100d' >"$work/m2100d.man" 2>&1 || fail "man m2100d: $(cat "$work/m2100d.man")"
grep -q 'm2100d@.service' "$work/m2100d.man" || fail "man m2100d says nothing of the unit"
in_root m2100d --help >"$work/m2100d.help" 2>&1 || fail "m2100d --help: $(cat "$work/m2100d.help")"
grep -q -- '--port' "$work/m2100d.help" || fail "m2100d --help lists no --port"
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
say "the messages' $(wc -w <<<"$chars") characters are in: $(head -1 <<<"$fonts")"

# The menu entry as a new user's desktop opens it: its Exec line, in the
# user's home, with a simulator behind Com1. Tab from the COM list to
# "Open Com", Space presses it; its message box is photographed, and the
# log file is looked for in the user's state folder.
exec_line=$(sed -n 's/^Exec=//p' "$target/usr/share/applications/com.morvane.VEK_RT_Com_M2100.desktop" | sed 's/ %[fFuU]//g')
[ -n "$exec_line" ] || fail "the desktop entry has no Exec line"
in_root sh -c 'mkdir -p /tmp/.X11-unix && chmod 1777 /tmp/.X11-unix'
as_user sh -c 'Xvfb :7 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &'
for _ in $(seq 100); do in_root test -e /tmp/.X11-unix/X7 && break; sleep 0.1; done
as_user sh -c 'm2100-sim --baud 0 --link /tmp/m2100 >/tmp/sim.out 2>&1 &'
for _ in $(seq 100); do in_root test -e /tmp/m2100 && break; sleep 0.1; done
in_root test -e /tmp/m2100 || fail "the simulator did not start"
as_user sh -c "cd /home/ana && M2100_COM1=/tmp/m2100 $exec_line >/tmp/window.out 2>&1 &"
window=""
for _ in $(seq 100); do
  window=$(as_user xdotool search --name 'Morvane-VEK V1.0 Com_M2100' 2>/dev/null | head -1) && [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || fail "the desktop entry's Exec line ($exec_line) showed no window: $(in_root cat /tmp/window.out)"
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
mkdir -p "$(dirname "$shot")"
as_user sh -c 'import -window root png:-' >"$shot" || fail "screenshot"
say "the first message, as the user saw it: $shot"
ls "$target"/home/ana/.local/state/VEK_RT_Com_M2100/vek_rt_v1.0_*.log >/dev/null 2>&1 \
  || fail "no log file in the user's state folder: $(ls -la "$target/home/ana" "$target/home/ana/.local/state" 2>&1)"
[ -z "$(ls "$target/home/ana" | grep '^vek_rt')" ] || fail "the log landed in the home folder"

# --- The service, as README sets it up ------------------------------------------
# A simulator for the unit to reach: its link in /run (the unit's /tmp is
# its own), run as the unit's dynamic user, so that the pty is the unit's
# to open.
in_root systemd-run --quiet --unit=m2100-sim -p DynamicUser=yes -p User=m2100d -p RuntimeDirectory=m2100-sim \
  m2100-sim --baud 0 --link /run/m2100-sim/line || fail "systemd-run m2100-sim"
for _ in $(seq 100); do in_root test -L /run/m2100-sim/line && break; sleep 0.1; done
in_root test -L /run/m2100-sim/line || fail "the simulator made no /run/m2100-sim/line: $(in_root journalctl -u m2100-sim -o cat)"
in_root env XDG_CONFIG_HOME=/etc m2100ctl ports --map COM1 /run/m2100-sim/line >/dev/null \
  || fail "XDG_CONFIG_HOME=/etc m2100ctl ports --map COM1 /run/m2100-sim/line"
token_file=/var/lib/m2100d/VEK_RT_Com_M2100/m2100d.token
sed -i "s|^M2100D_OPTIONS=.*|M2100D_OPTIONS=\"--token-file $token_file\"|" "$target/etc/default/m2100d"
grep -q -- "--token-file $token_file" "$target/etc/default/m2100d" || fail "/etc/default/m2100d has no M2100D_OPTIONS line"

unit=m2100d@COM1.service
show() { in_root systemctl show --value -p "$1" "${2:-$unit}"; }
api=http://127.0.0.1:8100/api
# The HTTP status of a request: curl ARGS...; 000 when nothing answers.
status_of() { in_root curl -s -o /dev/null -w '%{http_code}' --max-time 10 "$@" || true; }
with_token() { in_root curl -s --max-time 10 -H "Authorization: Bearer $token" "$@"; }
# "LINE PGM PST AUX1 AUX2" of the service's state.
state_words() {
  with_token "$api/state" | python3 -c '
import json, sys
s = json.load(sys.stdin)
print(s["line"]["state"], *(s["crosspoints"][d] for d in ("pgm", "pst", "aux1", "aux2")))' 2>/dev/null || true
}
wait_serving() {
  local code=000
  for _ in $(seq 300); do
    code=$(status_of "$api/state")
    [ "$code" != 000 ] && return 0
    sleep 0.1
  done
  fail "m2100d@COM1 does not answer on $api ($(show ActiveState)): $(in_root journalctl -b -u "$unit" -o cat | tail -5)"
}
wait_line_up() {
  local words=""
  for _ in $(seq 200); do
    words=$(state_words)
    [ "${words%% *}" = up ] && return 0
    sleep 0.1
  done
  fail "the line of m2100d@COM1 is not up: $(with_token "$api/state")
$(in_root ls -ld /etc/VEK_RT_Com_M2100 /etc/VEK_RT_Com_M2100/ports.conf 2>&1)"
}
# Sets DEST to SOURCE through the API with the token; the set is answered.
set_crosspoint() {
  local answer
  answer=$(with_token -H 'Content-Type: application/json' -d "{\"dest\":\"$1\",\"source\":$2}" "$api/crosspoint")
  [[ $answer == *'"result":"accepted"'* ]] || fail "set $1 $2: $answer"
}
main_pid_other_than() {
  local pid=""
  for _ in $(seq 200); do
    pid=$(show MainPID)
    [ "$pid" != 0 ] && [ "$pid" != "$1" ] && [ "$(show ActiveState)" = active ] && echo "$pid" && return 0
    sleep 0.1
  done
  fail "m2100d@COM1 did not come back after its process $1 ended: $(show ActiveState)/$(show SubState)"
}

say "systemctl enable --now $unit"
in_root systemctl enable --now "$unit" >"$work/enable.log" 2>&1 || fail "systemctl enable --now $unit: $(cat "$work/enable.log")"
[ -L "$target/etc/systemd/system/multi-user.target.wants/$unit" ] || fail "no enable link for $unit"
wait_serving
in_root test -s "$token_file" || fail "the first start wrote no token to $token_file"
token=$(in_root cat "$token_file" | head -1)
[ "$(in_root stat -L -c %a "$token_file")" = 600 ] || fail "the token is $(in_root stat -L -c %a "$token_file")"
wait_line_up
[ "$(state_words)" = "up 1 2 3 4" ] || fail "m2100d@COM1's state: $(state_words) (the simulator starts 1 2 3 4)"
# The token is asked for, and a wrong one refused.
[ "$(status_of "$api/state")" = 401 ] || fail "GET /api/state without the token: $(status_of "$api/state")"
[ "$(status_of -H 'Authorization: Bearer wrong' "$api/state")" = 401 ] || fail "a wrong token was taken"
code=$(status_of -H 'Content-Type: application/json' -d '{"dest":"pgm","source":9}' "$api/crosspoint")
[ "$code" = 401 ] || fail "a set without the token: $code"
set_crosspoint pgm 5
set_crosspoint pst 6
[ "$(state_words)" = "up 5 6 3 4" ] || fail "after setting PGM 5 and PST 6 the state is $(state_words)"
say "m2100d@COM1 serves the simulator's state with the token, and sets"
in_root journalctl -b -u "$unit" -o cat | grep -q 'listening on http://127.0.0.1:8100' \
  || fail "the journal has no 'listening on' line of m2100d@COM1"

in_root systemd-analyze security --no-pager "$unit" >"$work/security" 2>&1 || true
exposure=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' "$work/security")
[ -n "$exposure" ] || fail "systemd-analyze security: $(tail -3 "$work/security")"
awk -v e="$exposure" 'BEGIN {exit !(e <= 2.0)}' || fail "systemd-analyze security: $exposure, above 2.0"
say "systemd-analyze security $unit: $exposure"

# An upgrade (the same package again: dpkg runs the scripts as for one)
# restarts the running instance on the new program.
pid=$(show MainPID)
invocation=$(show InvocationID)
say "apt-get install --reinstall ./$tools_deb (an upgrade)"
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --reinstall "/root/packages/$tools_deb" \
  >"$work/apt.log" 2>&1 || { tail -20 "$work/apt.log" >&2; fail "reinstall"; }
[ "$(show InvocationID)" != "$invocation" ] || fail "the upgrade did not restart m2100d@COM1"
pid=$(main_pid_other_than "$pid")
[[ $(in_root readlink "/proc/$pid/exe") != *deleted* ]] || fail "m2100d@COM1 runs a deleted program after the upgrade"
[ "$(in_root systemctl is-enabled "$unit")" = enabled ] || fail "the upgrade disabled m2100d@COM1"
wait_serving
wait_line_up

# kill -9 of the main process: systemd starts it again.
restarts=$(show NRestarts)
say "kill -9 of m2100d@COM1's main process $pid"
in_root kill -9 "$pid"
pid=$(main_pid_other_than "$pid")
[ "$(show NRestarts)" -gt "$restarts" ] || fail "NRestarts is $(show NRestarts) after kill -9"
wait_serving
wait_line_up
set_crosspoint pgm 7
set_crosspoint pst 8

# systemctl stop: it ends with 0 and every set is in its log.
say "systemctl stop $unit"
in_root systemctl stop "$unit" || fail "systemctl stop $unit"
[ "$(show Result)" = success ] || fail "m2100d@COM1 stopped with result $(show Result)"
[ "$(show ExecMainCode)/$(show ExecMainStatus)" = 1/0 ] \
  || fail "m2100d@COM1 did not exit with 0 (code/status $(show ExecMainCode)/$(show ExecMainStatus))"
in_root sh -c 'cat /var/log/m2100d/COM1/*.log' >"$work/service.log" || fail "no log files in /var/log/m2100d/COM1"
for set in "Set Pgm Channel Id(5)" "Set Pst Channel Id(6)" "Set Pgm Channel Id(7)" "Set Pst Channel Id(8)"; do
  grep -qiF "$set" "$work/service.log" || fail "the log lacks '$set':
$(cat "$work/service.log")"
done
[ "$(grep -c 'Set Succeed\.' "$work/service.log")" -ge 4 ] || fail "the log lacks the sets' answers"

# The start limit: a second instance on the first one's port (both take
# the default 127.0.0.1:8100) ends as failed rather than restarting for ever.
in_root systemctl start "$unit" || fail "systemctl start $unit"
wait_serving
say "m2100d@COM2 on m2100d@COM1's port"
in_root systemctl start m2100d@COM2.service >/dev/null 2>&1 || true
for _ in $(seq 600); do
  [ "$(show ActiveState m2100d@COM2.service)" = failed ] && break
  sleep 0.1
done
[ "$(show ActiveState m2100d@COM2.service)" = failed ] \
  || fail "m2100d@COM2 is $(show ActiveState m2100d@COM2.service)/$(show SubState m2100d@COM2.service) after 60 s"
in_root journalctl -b -u m2100d@COM2.service -o cat >"$work/com2.journal"
# systemd 252 keeps the last run's result (exit-code) and says in the
# journal that the limit ended it.
grep -q 'Address already in use' "$work/com2.journal" \
  || fail "the journal does not say why m2100d@COM2 failed: $(tail -8 "$work/com2.journal")"
grep -q 'Start request repeated too quickly' "$work/com2.journal" \
  || fail "the journal does not tell the start limit: $(tail -8 "$work/com2.journal")"
say "m2100d@COM2 ended as failed after $(show NRestarts m2100d@COM2.service) restarts: $(grep -m1 'Address already in use' "$work/com2.journal")"
[ "$(status_of "$api/state")" = 401 ] || fail "m2100d@COM1 stopped serving beside the failed m2100d@COM2"

# --- apt remove: nothing left running or enabled ---------------------------------
container_pidns=$(readlink "/proc/$leader/ns/pid")
service_processes() {
  local pid
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    [ "$(readlink "/proc/$pid/ns/pid" 2>/dev/null)" = "$container_pidns" ] || continue
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = m2100d ] && echo "$pid"
  done
  return 0
}
[ -n "$(service_processes)" ] || fail "no m2100d process seen before the remove"
say "apt-get remove vek-rt-com-m2100-tools (the console with it)"
in_root env DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq vek-rt-com-m2100-tools >"$work/apt.log" 2>&1 \
  || { tail -20 "$work/apt.log" >&2; fail "apt remove"; }
if [ "$(in_root dpkg-query -W -f='${Status}' vek-rt-com-m2100 2>/dev/null)" = "install ok installed" ]; then
  fail "removing the tools left the console installed"
fi
left=$(service_processes)
[ -z "$left" ] || fail "m2100d still runs after remove: $(for p in $left; do tr '\0' ' ' <"/proc/$p/cmdline"; echo; done)"
units=$(in_root systemctl list-units --all --plain --no-legend 'm2100d@*')
[ -z "$units" ] || fail "systemd still has after remove: $units"
links=$(ls "$target"/etc/systemd/system/*/m2100d@* 2>/dev/null || true)
[ -z "$links" ] || fail "enable links left after remove: $links"
[ "$(status_of "$api/state")" = 000 ] || fail "HTTP still served after remove"
in_root systemctl stop m2100-sim.service

# --- apt purge: nothing left behind ----------------------------------------------
# The console has no conffile, so its remove left nothing for a purge.
say "apt-get purge vek-rt-com-m2100-tools"
in_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq vek-rt-com-m2100-tools \
  >"$work/apt.log" 2>&1 || { tail -20 "$work/apt.log" >&2; fail "apt purge"; }
for package in vek-rt-com-m2100 vek-rt-com-m2100-tools; do
  status=$(in_root dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [ -z "$status" ] || [ "$status" = "unknown ok not-installed" ] || fail "after purge, dpkg has $package as: $status"
done
for path in /var/lib/m2100d /var/lib/private/m2100d /var/log/m2100d /var/log/private/m2100d \
            /etc/VEK_RT_Com_M2100 /etc/default/m2100d /usr/share/doc/vek-rt-com-m2100 \
            /usr/share/doc/vek-rt-com-m2100-tools; do
  if in_root test -e "$path" || in_root test -L "$path"; then fail "purge left $path"; fi
done
snapshot >"$work/after"
comm -13 "$work/before" "$work/after" >"$work/appeared"
[ ! -s "$work/appeared" ] || fail "left behind: $(tr '\n' ' ' <"$work/appeared")"
comm -23 "$work/before" "$work/after" >"$work/removed"
[ ! -s "$work/removed" ] || fail "removed what was there before: $(tr '\n' ' ' <"$work/removed")"
say "installed, checked and removed cleanly on Debian 12 under systemd"
