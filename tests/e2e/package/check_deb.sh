#!/usr/bin/env bash
# Builds the Debian packages from a built tree and checks what they hold:
# the tools (m2100d with its unit and maintainer scripts, m2100ctl,
# m2100-sim), which a headless server installs without any graphical
# package, and the console, which depends on them: the exact list of each
# one's files (no test or benchmark program among them), the service's
# systemd unit (systemd-analyze verify, its start limit), the maintainer
# scripts and the conffile, the dependencies computed from the libraries,
# the desktop entry, the AppStream metainfo, the man pages, the icons'
# sizes, the bash completion, and lintian.
#   tests/e2e/package/check_deb.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack -G DEB"; }
tools=$(ls "$build"/vek-rt-com-m2100-tools_*_amd64.deb)
console=$(ls "$build"/vek-rt-com-m2100_*_amd64.deb)
echo "packages: $tools $console"

for part in tools console; do
  deb=${!part}
  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print substr($6, 2)}' | sort >"$work/files-$part"
  sort "$here/deb-files-$part.txt" >"$work/expected-$part"
  diff -u "$work/expected-$part" "$work/files-$part" || fail "$(basename "$deb")'s files differ from deb-files-$part.txt"
  [[ $(dpkg-deb -f "$deb" Version) == 1.0.0.1 ]] || fail "$(basename "$deb")'s version"
done

# The tools need the C++ runtime and nothing graphical; the console needs
# Qt, its display plugins, a font for the Chinese messages, and the tools
# of the same build.
depends=$(dpkg-deb -f "$tools" Depends)
echo "tools depend on: $depends"
for library in libc6 libstdc++6; do
  [[ $depends == *"$library"* ]] || fail "the tools' Depends lacks $library"
done
if grep -Eiq 'qt|libx|xcb|gtk|wayland|mesa|libgl|font|cairo|pango' <<<"$depends"; then
  fail "the tools depend on something graphical: $depends"
fi
depends=$(dpkg-deb -f "$console" Depends)
echo "console depends on: $depends"
for library in libc6 libstdc++6 libqt6core6 libqt6widgets6 qt6-qpa-plugins; do
  [[ $depends == *"$library"* ]] || fail "the console's Depends lacks $library"
done
[[ $depends == *"fonts-wqy-microhei | fonts-noto-cjk"* ]] || fail "the console's Depends lacks a CJK font: $depends"
[[ $depends == *"vek-rt-com-m2100-tools (= 1.0.0.1)"* ]] || fail "the console does not depend on its tools: $depends"

# The tools' maintainer scripts, executable and valid sh, and the conffile.
dpkg-deb -e "$tools" "$work/control"
for script in postinst prerm postrm; do
  [ -x "$work/control/$script" ] || fail "the tools have no executable $script"
  sh -n "$work/control/$script" || fail "$script is not valid sh"
done
[ "$(cat "$work/control/conffiles")" = /etc/default/m2100d ] || fail "conffiles: $(cat "$work/control/conffiles")"
# An upgrade from the earlier single package, which held the tools' files
# under the console's name at the same version: the tools take them over.
# Only unpacked, into a root of its own: no maintainer script runs.
old="$work/single"
mkdir -p "$old/DEBIAN"
for file in /usr/bin/m2100d /usr/bin/m2100ctl /usr/bin/m2100-sim /usr/lib/systemd/system/m2100d@.service \
  /usr/share/bash-completion/completions/m2100ctl /usr/share/man/man1/m2100d.1.gz /usr/bin/VEK_RT_Com_M2100; do
  mkdir -p "$old$(dirname "$file")"
  echo "the earlier single package's $file" >"$old$file"
done
printf '%s\n' "Package: vek-rt-com-m2100" "Version: 1.0.0.1" "Architecture: amd64" \
  "Maintainer: test <test@localhost>" "Description: the earlier single package" >"$old/DEBIAN/control"
dpkg-deb --root-owner-group --build "$old" "$work/single.deb" >/dev/null
as_root=()
[ "$(id -u)" = 0 ] || as_root=(fakeroot)
if [ "$(id -u)" = 0 ] || command -v fakeroot >/dev/null; then
  dpkg_root="$work/dpkg-root"
  mkdir -p "$dpkg_root/var/lib/dpkg/info" "$dpkg_root/var/lib/dpkg/updates"
  touch "$dpkg_root/var/lib/dpkg/status"
  unpack() { "${as_root[@]}" dpkg --root="$dpkg_root" --force-depends,not-root --unpack "$@" >"$work/unpack.log" 2>&1; }
  unpack "$work/single.deb" || { cat "$work/unpack.log" >&2; fail "the stand-in single package"; }
  unpack "$tools" "$console" || { cat "$work/unpack.log" >&2; fail "an upgrade from the single package"; }
  [[ $(dpkg --root="$dpkg_root" -S /usr/bin/m2100d 2>/dev/null) == vek-rt-com-m2100-tools:* ]] \
    || fail "after an upgrade from the single package m2100d is not the tools' file"
else
  echo "neither root nor fakeroot: the upgrade from the single package is not unpacked"
fi

# postinst restarts the instances that run when the tools are configured
# for the first time too (an upgrade from the single package, whose own
# program they still run), through deb-systemd-invoke; nothing when none runs.
stubs="$work/stubs"
mkdir -p "$stubs" "$work/run-systemd"
cat >"$stubs/systemctl" <<'STUB'
#!/bin/sh
case "$*" in *list-units*) cat "$RUNNING" ;; esac
STUB
cat >"$stubs/deb-systemd-invoke" <<'STUB'
#!/bin/sh
echo "$*" >>"$INVOKED"
STUB
chmod +x "$stubs/systemctl" "$stubs/deb-systemd-invoke"
sed "s|/run/systemd/system|$work/run-systemd|g" "$work/control/postinst" >"$work/postinst"
for running in "" "m2100d@COM1.service loaded active running M2100 switcher service on COM1"; do
  for previous in "" 1.0.0.1; do
    echo "$running" >"$work/running"
    : >"$work/invoked"
    RUNNING="$work/running" INVOKED="$work/invoked" PATH="$stubs:$PATH" sh "$work/postinst" configure $previous \
      || fail "postinst configure $previous"
    expected=""
    [ -z "$running" ] || expected="restart m2100d@COM1.service"
    [ "$(cat "$work/invoked")" = "$expected" ] \
      || fail "postinst configure ${previous:-(first install)} with '$running' running did: $(cat "$work/invoked")"
  done
done
dpkg-deb -e "$console" "$work/console-control"
for script in postinst prerm postrm; do
  [ ! -e "$work/console-control/$script" ] || fail "the console has a $script, which it does not need"
done

for part in tools console; do
  dpkg-deb -x "${!part}" "$work/root"
done
dpkg-deb -x "$deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/com.morvane.VEK_RT_Com_M2100.desktop" \
  || fail "desktop entry"
appstreamcli validate --no-net "$work/root/usr/share/metainfo/com.morvane.VEK_RT_Com_M2100.metainfo.xml" \
  || fail "metainfo"
"$here/check_readme_links.sh" "$work/root/usr/share/doc/vek-rt-com-m2100-tools/README.md" || fail "README's links"
for page in "$work"/root/usr/share/man/man1/*.1.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man page $page: $warnings"
done
for size in 16 32 48 64 128; do
  png="$work/root/usr/share/icons/hicolor/${size}x${size}/apps/com.morvane.VEK_RT_Com_M2100.png"
  # Width and height, from the PNG header.
  read -r w h < <(od -An -j16 -N8 -tu1 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [ "$w" = "$size" ] && [ "$h" = "$size" ] || fail "icon ${size}px is ${w}x${h}"
done
for program in VEK_RT_Com_M2100 m2100ctl m2100-sim m2100d; do
  [ "$("$work/root/usr/bin/$program" --version)" = 1.0.0.1 ] || fail "$program --version"
done

# The service's unit, as systemd reads it, for an instance (the packaged
# program in place of /usr/bin's, which this machine may not have).
unit="$work/root/usr/lib/systemd/system/m2100d@.service"
grep -q '^ExecStart=/usr/bin/m2100d --port %I ' "$unit" || fail "the unit does not serve the instance's port"
# It must still open any serial device: a device allow-list of any kind
# (ProtectClock= implies one on systemd before 253) shuts them out.
if grep -Eq '^(DeviceAllow=|DevicePolicy=(closed|strict)|PrivateDevices=(yes|true|1|on)|ProtectClock=(yes|true|1|on))' "$unit"; then
  fail "the unit restricts devices, so m2100d could not open /dev/ttyS* or /dev/ttyUSB0: $(grep -E '^(Device|PrivateDevices|ProtectClock)' "$unit")"
fi
# A start that keeps failing ends at a limit, which goes in [Unit].
unit_section=$(sed -n '/^\[Unit\]/,/^\[/p' "$unit")
grep -q '^StartLimitIntervalSec=' <<<"$unit_section" && grep -q '^StartLimitBurst=' <<<"$unit_section" \
  || fail "the unit has no start limit in [Unit]"
if command -v systemd-analyze >/dev/null; then
  mkdir "$work/units"
  sed "s|/usr/bin/m2100d|$work/root/usr/bin/m2100d|g" "$unit" >"$work/units/m2100d@COM1.service"
  verified=$(systemd-analyze verify --man=no "$work/units/m2100d@COM1.service" 2>&1) \
    || fail "systemd-analyze verify: $verified"
  [ -z "$verified" ] || fail "systemd-analyze verify: $verified"
else
  echo "systemd-analyze is not installed: the unit is not verified"
fi

# The completion, against the packaged client.
completion=$(PATH="$work/root/usr/bin:$PATH" bash -c '
  source "$1"
  complete_words() { COMP_WORDS=("$@"); COMP_CWORD=$(( $# - 1 )); COMPREPLY=(); _m2100ctl; echo "${COMPREPLY[*]}"; }
  complete_words m2100ctl set-p
  complete_words m2100ctl --aux1-l
  complete_words m2100ctl --port COM1
  complete_words m2100ctl --bypass ""
  complete_words m2100ctl ports --map com2
' _ "$work/root/usr/share/bash-completion/completions/m2100ctl")
expected_completion="set-pgm set-pst set-pgm-lock set-pst-lock
--aux1-lock
COM1 COM10 COM11 COM12 COM13 COM14 COM15 COM16 COM17 COM18 COM19
no yes none
COM2 COM20"
[ "$completion" = "$expected_completion" ] || fail "completion gave:
$completion"

# Warnings and errors fail; informational tags are shown.
lintian --fail-on error,warning --display-info "$tools" "$console" 2>&1 | grep -v 'running with root privileges' || true
lintian --fail-on error,warning "$tools" "$console" >/dev/null 2>&1 || fail "lintian"
echo "packages checked"
