#!/bin/bash
# BOOTP server: replies per second and latency of hostcfgd answering a
# relay-like load generator (32 requests outstanding), against a responder
# that answers without any work (the floor of the path), with host tables of
# 1,000 and 10,000 generated entries; the resident memory of the server;
# and, in process, the time to read the 10,000-entry table and the heap
# allocations of one request. Needs root: the lab is two network namespaces
# made and removed here.
#
# Environment: KIT_ROOT (source), KIT_BUILD (build dir), KIT_BIN (programs).
set -euo pipefail

KIT_ROOT=${KIT_ROOT:-$(cd "$(dirname "$0")/.." && pwd)}
KIT_BUILD=${KIT_BUILD:-$KIT_ROOT/build}
KIT_BIN=${KIT_BIN:-$KIT_BUILD/bin}
SERVER=$KIT_BIN/hostcfgd
LOAD=$KIT_BUILD/bench/bootp_load
ECHO=$KIT_BUILD/bench/bootp_echo
INPROC=$KIT_BUILD/bench/bootp_inprocess
COUNT=${BOOTP_BENCH_COUNT:-100000}
OUTSTANDING=32

for f in "$SERVER" "$LOAD" "$ECHO" "$INPROC"; do
  [ -x "$f" ] || { echo "bootp bench: $f is not built" >&2; exit 1; }
done
[ "$(id -u)" = 0 ] || { echo "bootp bench: needs root for network namespaces" >&2; exit 1; }

tag="kbb$$"
L=$tag-l S=$tag-s
tmp=$(mktemp -d)
cleanup() {
  for ns in $L $S; do
    for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -9 "$pid" 2>/dev/null || true; done
    ip netns del "$ns" 2>/dev/null || true
  done
  rm -rf "$tmp"
}
trap cleanup EXIT

for ns in $L $S; do ip netns add "$ns"; ip -n "$ns" link set lo up; done
ip link add "${tag}l" netns "$L" type veth peer name "${tag}s" netns "$S"
ip -n "$L" addr add 10.63.0.2/24 dev "${tag}l"
ip -n "$S" addr add 10.63.0.1/24 dev "${tag}s"
ip -n "$L" link set "${tag}l" up
ip -n "$S" link set "${tag}s" up

for n in 1000 10000; do
  /usr/bin/python3 "$KIT_ROOT/bench/bootp/make_table.py" $n "$tmp/table$n" "$tmp/macs$n"
done

wait_port() {
  for _ in $(seq 250); do
    [ -n "$(ip netns exec "$S" ss -Hlun 'sport = :67')" ] && return 0
    sleep 0.02
  done
  echo "bootp bench: nothing listens on port 67" >&2; return 1
}
stop_server() {
  for pid in $(ip netns pids "$S"); do kill "$pid" 2>/dev/null || true; done
  for _ in $(seq 100); do [ -z "$(ip netns pids "$S")" ] && return 0; sleep 0.02; done
}
load() {  # macs file
  ip netns exec "$L" "$LOAD" 10.63.0.2 10.63.0.1 "$1" "$COUNT" $OUTSTANDING
}

echo "bootp: $COUNT requests per run, $OUTSTANDING outstanding, relay-like (giaddr set)"
ip netns exec "$S" "$ECHO" 10.63.0.1 & wait_port
echo "  floor responder        $(load "$tmp/macs10000")"
stop_server
for n in 1000 10000; do
  # standalone, detached (debug level 0); its name is resolved from /etc/hosts
  ip netns exec "$S" "$SERVER" -s -h localhost "$tmp/table$n" "$tmp/dump"
  wait_port
  line=$(load "$tmp/macs$n")
  pid=$(ip netns pids "$S" | head -1)
  rss=$(awk '/VmRSS/ {print $2, $3}' "/proc/$pid/status")
  echo "  hostcfgd, $n hosts  $line  rss $rss"
  stop_server
done
echo "in process (10,000 hosts):"
BOOTP_TABLE="$tmp/table10000" BOOTP_MAC="$(sed -n 5000p "$tmp/macs10000")" "$INPROC" \
  --benchmark_min_time=0.5 2>/dev/null | grep -E '^BM_'
