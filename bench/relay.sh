#!/bin/bash
# Requests forwarded per second through hostcfgrelay, against a minimal UDP
# forwarder (receive, rewrite nothing, send) on the same lab, and the loss at
# a steady 20,000 requests per second.  Needs root: the lab is three network
# namespaces (clients, relay, server) made and removed here.
#
# Environment: KIT_ROOT (source), KIT_BUILD (build dir), KIT_BIN (programs).
set -euo pipefail
source "$(dirname "$0")/lib/verdict.sh"

KIT_ROOT=${KIT_ROOT:-$(cd "$(dirname "$0")/.." && pwd)}
KIT_BUILD=${KIT_BUILD:-$KIT_ROOT/build}
KIT_BIN=${KIT_BIN:-$KIT_BUILD/bin}
RELAY=$KIT_BIN/hostcfgrelay
LOAD=$KIT_BUILD/bench/relay_load
BASE=$KIT_BUILD/bench/udp_forwarder
ROUNDS=${RELAY_BENCH_ROUNDS:-5}
COUNT=${RELAY_BENCH_COUNT:-100000}
STEADY_RATE=20000
STEADY_COUNT=$((STEADY_RATE * 2))

for f in "$RELAY" "$LOAD" "$BASE"; do
  [ -x "$f" ] || { echo "relay bench: $f is not built" >&2; exit 1; }
done
[ "$(id -u)" = 0 ] || { echo "relay bench: needs root for network namespaces" >&2; exit 1; }

tag="kbr$$"
C=$tag-c R=$tag-r S=$tag-s
tmp=$(mktemp -d)
cleanup() {
  for ns in $C $R $S; do
    for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -9 "$pid" 2>/dev/null || true; done
    ip netns del "$ns" 2>/dev/null || true
  done
  rm -rf "$tmp"
}
trap cleanup EXIT

for ns in $C $R $S; do ip netns add "$ns"; ip -n "$ns" link set lo up; done
ip link add "${tag}c" netns "$C" type veth peer name "${tag}rc" netns "$R"
ip link add "${tag}s" netns "$S" type veth peer name "${tag}rs" netns "$R"
ip -n "$C" addr add 10.62.1.2/24 dev "${tag}c"
ip -n "$R" addr add 10.62.1.1/24 dev "${tag}rc"
ip -n "$R" addr add 10.62.2.1/24 dev "${tag}rs"
ip -n "$S" addr add 10.62.2.2/24 dev "${tag}s"
for l in "$C ${tag}c" "$R ${tag}rc" "$R ${tag}rs" "$S ${tag}s"; do
  set -- $l; ip -n "$1" link set "$2" up
done
# The relay takes its own address from its node name: give that name the
# relay's server-side address, in the relay's mount namespace only.
printf '10.62.2.1 %s\n127.0.0.1 localhost\n' "$(uname -n)" > "$tmp/hosts"

wait_port() {   # until something listens on udp/67 in the relay namespace
  for _ in $(seq 200); do
    [ -n "$(ip netns exec "$R" ss -Hlun 'sport = :67')" ] && return 0
    sleep 0.02
  done
  echo "relay bench: nothing listens on port 67" >&2; return 1
}
stop_all() {     # end what runs in the relay namespace (started here)
  for pid in $(ip netns pids "$R"); do kill "$pid" 2>/dev/null || true; done
  for _ in $(seq 200); do [ -z "$(ip netns pids "$R")" ] && return 0; sleep 0.02; done
  for pid in $(ip netns pids "$R"); do kill -9 "$pid" 2>/dev/null || true; done
}
start_relay() {  # standalone, detached (debug level 0)
  mkdir -p "$tmp/run"   # the relay's pid file, not the host's /run
  ip netns exec "$R" unshare -m sh -c "mount --bind '$tmp/hosts' /etc/hosts && mount --bind '$tmp/run' /run && exec '$RELAY' 10.62.2.2" \
    </dev/null >/dev/null 2>&1
  wait_port
}
start_base() {
  ip netns exec "$R" "$BASE" 10.62.2.2 </dev/null >/dev/null 2>&1 &
  wait_port
}
load() {         # count rate -> "sent N received M lost L seconds T rate R"
  "$LOAD" "$C" "$S" 10.62.1.1 "$1" "$2"
}
field() { awk -v k="$1" '{for (i = 1; i < NF; i++) if ($i == k) print $(i + 1)}'; }
median() { sort -n | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

: > "$tmp/base" ; : > "$tmp/relay"
for round in $(seq "$ROUNDS"); do
  start_base;  load "$COUNT" 0 | field rate >> "$tmp/base";  stop_all
  start_relay; load "$COUNT" 0 | field rate >> "$tmp/relay"; stop_all
done
base=$(median < "$tmp/base")
relay=$(median < "$tmp/relay")

start_relay; steady=$(load "$STEADY_COUNT" "$STEADY_RATE"); stop_all
start_base;  steady_base=$(load "$STEADY_COUNT" "$STEADY_RATE"); stop_all

echo "relay: requests forwarded per second, $COUNT requests as fast as possible, median of $ROUNDS"
printf '  %-28s %10.0f /s   (runs: %s)\n' "udp_forwarder (baseline)" "$base" "$(tr '\n' ' ' < "$tmp/base")"
printf '  %-28s %10.0f /s   (runs: %s)\n' "hostcfgrelay" "$relay" "$(tr '\n' ' ' < "$tmp/relay")"
ratio=$(awk -v r="$relay" -v b="$base" 'BEGIN {printf "%.2f", r / b}')
echo "  ratio hostcfgrelay/baseline   $ratio"
echo "relay: steady $STEADY_RATE requests/s for 2 s"
echo "  hostcfgrelay:  $steady"
echo "  baseline:      $steady_base"
bench_goal relay "forwarding rate at least 0.90 of a minimal forwarder" "ratio $ratio" \
  "$(awk -v r="$ratio" 'BEGIN { print (r >= 0.90) ? 1 : 0 }')"
bench_goal relay "nothing lost at a steady $STEADY_RATE requests/s" "$steady" \
  "$(case "$steady" in *"lost 0 "*) echo 1;; *) echo 0;; esac)"
