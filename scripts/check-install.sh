#!/usr/bin/env bash
# Installs the Debian package on a fresh Debian 12 root, as a new machine
# has it, and checks it there: apt pulls its dependencies, the programs
# answer --version from their installed paths, the desktop entry and the
# metainfo validate, and purging the package leaves nothing behind.
# Needs root, debootstrap and Debian's mirror; takes a few minutes, so it is
# not part of scripts/test.sh.
#   scripts/check-install.sh [PACKAGE.deb]    (default: builds it into build/)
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
cleanup() {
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

# The validators first, so that what the package brings can be told apart.
in_root apt-get update -qq
DEBIAN_FRONTEND=noninteractive in_root apt-get install -y -qq --no-install-recommends desktop-file-utils appstream >/dev/null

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

for program in VEK_RT_Com_M2100 m2100ctl m2100-sim; do
  path=$(in_root sh -c "command -v $program") || fail "$program not on PATH"
  [ "$path" = "/usr/bin/$program" ] || fail "$program is at $path"
  [ "$(in_root "$path" --version)" = 1.0.0.1 ] || fail "$program --version"
done
in_root desktop-file-validate /usr/share/applications/com.morvane.VEK_RT_Com_M2100.desktop || fail "desktop entry"
in_root appstreamcli validate --no-net /usr/share/metainfo/com.morvane.VEK_RT_Com_M2100.metainfo.xml || fail "metainfo"
in_root sh -c 'cd /tmp && m2100ctl ports' >/dev/null || fail "m2100ctl ports"
# Qt finds its display plugins: the window gets as far as a message about
# the missing display rather than about a missing plugin.
if in_root sh -c 'QT_QPA_PLATFORM=offscreen timeout 5 VEK_RT_Com_M2100' 2>"$work/window.err"; then :; fi
if grep -q 'Could not find the Qt platform plugin' "$work/window.err"; then fail "$(cat "$work/window.err")"; fi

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
