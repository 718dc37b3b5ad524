#!/usr/bin/env bash
# m2100d's DNS-SD announcing, found with avahi-browse: a private
# avahi-daemon on a private system bus, in a network namespace of the
# test's own, so multicast stays inside it and the machine's own bus and
# daemon are not touched.
#   announce_test.sh M2100D M2100_SIM
# Exits 77 (skipped) where this machine cannot make the namespace or lacks
# avahi-daemon, avahi-browse, dbus-daemon or ip.
set -u

# What is announced, a row each: the DNS-SD type, the TXT it carries, and
# the daemon's options that serve it ("@ADDR" is the namespace's address,
# "@TOKEN" the token file). The port is the one m2100d says it listens on
# for the row's URL scheme.
ROWS=(
  "_http._tcp|\"path=/\"|http|--http @ADDR:0"
  "_blackmagic._tcp|\"class=Videohub\"|videohub|--videohub @ADDR:0 --videohub-allow 198.51.100.0/24"
)
# Options the daemon gets beside the rows': loopback ports, never announced.
LOOPBACK_OPTIONS="--http 127.0.0.1:0 --videohub 127.0.0.1:0"

daemon=$1 sim=$2
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; failed=1; }

if [ "${1:-}" != "--inside" ]; then
  [ "$(id -u)" -eq 0 ] || skip "making a network namespace needs root"
  for tool in ip avahi-daemon avahi-browse dbus-daemon timeout; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/setup.sh installs it)"
  done
  ns=m2100-announce-$$
  ip netns add "$ns" 2>/dev/null || skip "this machine cannot make a network namespace"
  trap 'ip netns delete "$ns"' EXIT
  ip -n "$ns" link add veth0 type veth peer name veth1 || skip "no veth pair in the namespace"
  ip -n "$ns" link set lo up
  for i in 0 1; do
    ip -n "$ns" addr add 198.51.100.$((i + 1))/24 dev veth$i
    ip -n "$ns" link set veth$i multicast on up
  done
  # `ip netns exec` gives the inside a mount namespace of its own: the
  # daemon's /run is a fresh one there.
  ip netns exec "$ns" bash "$0" --inside "$daemon" "$sim"
  exit $?
fi

shift
daemon=$1 sim=$2
addr=198.51.100.2
dir=$(mktemp -d)
pids=()
bus_pid=""
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  DBUS_SYSTEM_BUS_ADDRESS=$bus avahi-daemon -f "$dir/avahi.conf" -k 2>/dev/null
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
mount -t tmpfs tmpfs /run && mkdir -p /run/avahi-daemon || skip "cannot give the daemon a /run of its own"

bus=unix:path=$dir/bus
export DBUS_SYSTEM_BUS_ADDRESS=$bus
cat >"$dir/bus.conf" <<CONF
<busconfig>
  <type>system</type>
  <listen>$bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default"><allow own="*"/><allow send_destination="*"/><allow receive_sender="*"/></policy>
  <includedir>/usr/share/dbus-1/system.d</includedir>
</busconfig>
CONF
# The host's addresses are published: avahi-browse -r resolves a service
# only to a host name it finds.
cat >"$dir/avahi.conf" <<CONF
[server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=veth0,veth1
enable-dbus=yes
[publish]
publish-addresses=yes
publish-hinfo=no
publish-workstation=no
CONF

# Waits up to `tries` tenths of a second for `file` to hold `text`.
wait_for_text() {
  local file=$1 text=$2 tries=${3:-100}
  for ((i = 0; i < tries; i++)); do
    grep -q -- "$text" "$file" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# Browses `type` until a resolved line for `port` shows, 20 tries of 5 s at
# most; prints the resolved lines of the last try.
browse_for() {
  local type=$1 port=$2 found
  for ((i = 0; i < 20; i++)); do
    found=$(timeout 5 avahi-browse -rtp "$type" 2>/dev/null | grep '^=')
    if grep -q ";$port;" <<<"$found"; then
      echo "$found"
      return 0
    fi
    sleep 0.5
  done
  echo "$found"
  return 1
}

"$sim" --link "$dir/line" >/dev/null 2>"$dir/sim.err" &
pids+=($!)
"$daemon" --new-token "$dir/token" >/dev/null || skip "m2100d cannot write a token"
for ((i = 0; i < 100; i++)); do [ -e "$dir/line" ] && break; sleep 0.1; done

failed=0
bus_pid=$(dbus-daemon --config-file="$dir/bus.conf" --fork --print-pid) || skip "cannot start a bus of the test's own"

# The daemon starts before avahi-daemon does: a note, and it keeps waiting.
options=()
for row in "${ROWS[@]}"; do
  IFS='|' read -r _ _ _ words <<<"$row"
  words=${words//@ADDR/$addr}
  read -r -a more <<<"$words"
  options+=("${more[@]}")
done
read -r -a loopback <<<"$LOOPBACK_OPTIONS"
"$daemon" --port "$dir/line" --no-log --poll 0 --token-file "$dir/token" "${options[@]}" "${loopback[@]}" \
  >"$dir/daemon.out" 2>"$dir/daemon.err" &
daemon_pid=$!
pids+=("$daemon_pid")
wait_for_text "$dir/daemon.out" "listening on http://127.0.0.1:" || fail "m2100d did not start: $(cat "$dir/daemon.err")"
wait_for_text "$dir/daemon.err" "avahi-daemon is not running" ||
  fail "no note that avahi-daemon is not running: $(cat "$dir/daemon.err")"

avahi-daemon -f "$dir/avahi.conf" --no-drop-root --no-chroot --no-rlimits -D 2>"$dir/avahi.err" ||
  fail "avahi-daemon did not start: $(cat "$dir/avahi.err")"

for row in "${ROWS[@]}"; do
  IFS='|' read -r type txt scheme _ <<<"$row"
  port=$(sed -n "s#^listening on $scheme://$addr:\([0-9]*\)#\1#p" "$dir/daemon.out")
  [ -n "$port" ] || { fail "$type: no $scheme://$addr port in: $(cat "$dir/daemon.out")"; continue; }
  if found=$(browse_for "$type" "$port"); then
    grep ";$port;" <<<"$found" | grep -qF -- "$txt" || fail "$type port $port without TXT $txt: $found"
    echo "ok: $type port $port $txt"
  else
    fail "$type port $port not found by avahi-browse: $found; m2100d said: $(cat "$dir/daemon.err")"
  fi
  loopback_port=$(sed -n "s#^listening on $scheme://127.0.0.1:\([0-9]*\)#\1#p" "$dir/daemon.out")
  if [ -n "$loopback_port" ] && grep -q ";$loopback_port;" <<<"$found"; then
    fail "$type: the loopback port $loopback_port is announced: $found"
  fi
done

# avahi-daemon restarted: the client waits for it and announces again.
DBUS_SYSTEM_BUS_ADDRESS=$bus avahi-daemon -f "$dir/avahi.conf" -k 2>/dev/null
wait_for_text "$dir/daemon.err" "avahi-daemon is gone" || fail "no note that avahi-daemon went: $(cat "$dir/daemon.err")"
for ((i = 0; i < 50; i++)); do [ -e /run/avahi-daemon/pid ] || break; sleep 0.1; done
avahi-daemon -f "$dir/avahi.conf" --no-drop-root --no-chroot --no-rlimits -D 2>"$dir/avahi.err" ||
  fail "avahi-daemon did not start again: $(cat "$dir/avahi.err")"
first_port=$(sed -n "s#^listening on http://$addr:\([0-9]*\)#\1#p" "$dir/daemon.out")
browse_for _http._tcp "$first_port" >/dev/null || fail "not announced again after avahi-daemon's restart"

# A stop is prompt with the daemon there; the announcement goes with it.
start=$(date +%s%N)
kill "$daemon_pid"
wait "$daemon_pid"
stop_ms=$((($(date +%s%N) - start) / 1000000))
echo "m2100d stopped in $stop_ms ms"
[ "$stop_ms" -lt 8000 ] || fail "m2100d took $stop_ms ms to stop"
# Its goodbye reaches the daemon's cache within a second or so.
for ((i = 0; i < 20; i++)); do
  gone=$(timeout 5 avahi-browse -rtp _http._tcp 2>/dev/null | grep '^=')
  [ -z "$gone" ] && break
  sleep 0.5
done
[ -z "$gone" ] || fail "still announced after the stop: $gone"

# --no-announce: nothing, though the daemon runs.
"$daemon" --port "$dir/line" --no-log --poll 0 --token-file "$dir/token" --no-announce --http "$addr:0" \
  >"$dir/quiet.out" 2>"$dir/quiet.err" &
quiet_pid=$!
pids+=("$quiet_pid")
wait_for_text "$dir/quiet.out" "listening on http://$addr:" || fail "m2100d --no-announce did not start"
quiet_port=$(sed -n "s#^listening on http://$addr:\([0-9]*\)#\1#p" "$dir/quiet.out")
sleep 2 # no event marks an announcement that never comes: two seconds of a chance to appear
if timeout 5 avahi-browse -rtp _http._tcp 2>/dev/null | grep -q ";$quiet_port;"; then
  fail "--no-announce announced port $quiet_port"
fi
kill "$quiet_pid"
wait "$quiet_pid"

# No bus at all: it serves and stops as ever.
DBUS_SYSTEM_BUS_ADDRESS=unix:path=$dir/no-bus "$daemon" --port "$dir/line" --no-log --poll 0 \
  --token-file "$dir/token" --http "$addr:0" >"$dir/nobus.out" 2>"$dir/nobus.err" &
nobus_pid=$!
pids+=("$nobus_pid")
wait_for_text "$dir/nobus.out" "listening on" || fail "m2100d without a bus did not start: $(cat "$dir/nobus.err")"
wait_for_text "$dir/nobus.err" "cannot reach the system bus" || fail "no note of the missing bus: $(cat "$dir/nobus.err")"
kill "$nobus_pid"
wait "$nobus_pid" || fail "m2100d without a bus did not end well"

[ "$failed" -eq 0 ] && echo "PASS"
exit "$failed"
