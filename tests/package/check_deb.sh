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
#   tests/package/check_deb.sh BUILD_DIR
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
