#!/usr/bin/env bash
# Installs the Debian packages the console needs to build, test and run,
# asking apt only for what is missing.
#   scripts/setup.sh            the Linux build, its tests and the window
#   scripts/setup.sh windows    also the Windows cross-build and wine
set -euo pipefail

packages=(
  cmake make g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
  clang libclang-rt-14-dev
  qt6-base-dev xvfb xauth fonts-wqy-microhei
  locales-all ser2net
  python3 dpkg-dev desktop-file-utils appstream lintian man-db
)
# Installed without their recommendations, which are many and unused.
windows_packages=()
if [ "${1:-}" = windows ]; then
  windows_packages=(g++-mingw-w64-x86-64-posix wine wine64 socat nsis unzip)
fi

missing() {
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      echo "$p"
    fi
  done
}

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
updated=""
install() {
  [ $# -gt 0 ] || return 0
  echo "setup: installing $*" >&2
  if [ -z "$updated" ]; then
    $sudo apt-get update -qq
    updated=yes
  fi
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "$@" >&2
}

mapfile -t need < <(missing "${packages[@]}")
install "${need[@]}"
if [ ${#windows_packages[@]} -gt 0 ]; then
  mapfile -t need < <(missing "${windows_packages[@]}")
  if [ ${#need[@]} -gt 0 ]; then install --no-install-recommends "${need[@]}"; fi
fi
