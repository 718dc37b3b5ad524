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

target=$(mktemp -d /var/tmp/m2100-debian12-XXXXXX)
cleanup() {
  for m in dev/pts dev proc sys; do umount "$target/$m" 2>/dev/null || true; done
  rm -rf --one-file-system "$target"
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
     -o -path ./var/log -o -path ./var/lib/apt -o -path ./var/lib/dpkg -o -path ./run -o -path ./root \) -prune \
     -o -print | sort)
}
snapshot >"$target/../before-$$"

cp "$deb" "$target/tmp/package.deb"
echo "check-install: apt install ./package.deb" >&2
DEBIAN_FRONTEND=noninteractive in_root apt-get install -y -qq /tmp/package.deb >/dev/null || fail "apt install"

for program in VEK_RT_Com_M2100 m2100ctl m2100-sim; do
  path=$(in_root sh -c "command -v $program") || fail "$program not on PATH"
  [ "$path" = "/usr/bin/$program" ] || fail "$program is at $path"
  [ "$(in_root "$path" --version)" = 1.0.0.1 ] || fail "$program --version"
done
# The window starts on a display: Qt's plugins came with the package's dependencies.
in_root env QT_QPA_PLATFORM=offscreen /usr/bin/VEK_RT_Com_M2100 --version >/dev/null
in_root desktop-file-validate /usr/share/applications/com.morvane.VEK_RT_Com_M2100.desktop || fail "desktop entry"
in_root appstreamcli validate --no-net /usr/share/metainfo/com.morvane.VEK_RT_Com_M2100.metainfo.xml || fail "metainfo"
in_root m2100ctl ports >/dev/null || fail "m2100ctl ports"

echo "check-install: apt purge" >&2
DEBIAN_FRONTEND=noninteractive in_root apt-get purge -y -qq vek-rt-com-m2100 >/dev/null
DEBIAN_FRONTEND=noninteractive in_root apt-get autoremove --purge -y -qq >/dev/null
rm -f "$target/tmp/package.deb"
snapshot >"$target/../after-$$"
if ! diff -u "$target/../before-$$" "$target/../after-$$"; then
  rm -f "$target/../before-$$" "$target/../after-$$"
  fail "removing the package left the files above"
fi
rm -f "$target/../before-$$" "$target/../after-$$"
echo "check-install: installed, checked and removed cleanly on Debian 12"
