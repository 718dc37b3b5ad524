#!/usr/bin/env bash
# Installs the Debian packages the console needs, asking apt only for what
# is missing.
#   scripts/setup.sh            the Linux build, its tests, packages and the window
#   scripts/setup.sh run        only what the three programs need to build and run
#   scripts/setup.sh windows    also the Windows cross-build, its installer and wine
set -euo pipefail

run_packages=(
  cmake make g++ pkg-config libcli11-dev libboost-dev nlohmann-json3-dev
  qt6-base-dev xauth fonts-wqy-microhei libavahi-client-dev
)
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb locales-all ser2net
  python3 python3-junitparser python3-websockets dpkg-dev desktop-file-utils appstream lintian man-db
  debootstrap systemd-container
  avahi-daemon avahi-utils dbus iproute2
  chromium chromium-driver python3-selenium
)
# Installed without their recommendations, which are many and unused.
windows_packages=(g++-mingw-w64-x86-64-posix wine wine64 socat nsis unzip)

packages=("${run_packages[@]}")
no_recommends=()
case "${1:-}" in
  run) ;;
  windows) packages+=("${test_packages[@]}"); no_recommends=("${windows_packages[@]}") ;;
  *) packages+=("${test_packages[@]}") ;;
esac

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
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# Runs a command with its output in the log, showing one line that counts
# the seconds meanwhile; the log is shown when it fails.
with_progress() {
  local what=$1
  shift
  "$@" >"$log" 2>&1 &
  local pid=$! start=$SECONDS status=0
  if [ -t 2 ]; then
    while kill -0 "$pid" 2>/dev/null; do
      printf '\rsetup: %s (%d s)' "$what" $((SECONDS - start)) >&2
      sleep 1
    done
  else
    echo "setup: $what" >&2
  fi
  wait "$pid" || status=$?
  [ -t 2 ] && printf '\rsetup: %s (%d s), done\n' "$what" $((SECONDS - start)) >&2
  if [ $status -ne 0 ]; then
    cat "$log" >&2
    return $status
  fi
}

install() {
  [ $# -gt 0 ] || return 0
  local names=("$@")
  names=("${names[@]/--no-install-recommends/}")
  if [ -z "$updated" ]; then
    with_progress "reading Debian's package lists" $sudo apt-get update -qq
    updated=yes
  fi
  with_progress "installing ${names[*]}" env DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "$@"
}

mapfile -t need < <(missing "${packages[@]}")
install "${need[@]}"
if [ ${#no_recommends[@]} -gt 0 ]; then
  mapfile -t need < <(missing "${no_recommends[@]}")
  if [ ${#need[@]} -gt 0 ]; then install --no-install-recommends "${need[@]}"; fi
fi
