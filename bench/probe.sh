#!/bin/bash
# linkprobe round-trip accuracy: the median round-trip time linkprobe reports
# over 200 ARP probes of a lab neighbour, beside the median iputils ping
# reports over 200 echo requests to the same neighbour on the same veth link,
# in the same run (goal: ours within 50 us of ping's, or lower). Also the
# probe rate with -w 0, beside ping's flood rate on the same link. Needs root:
# the lab is two network namespaces made and removed here.
#
# Environment: KIT_ROOT (source), KIT_BUILD (build dir), KIT_BIN (programs).
set -euo pipefail

KIT_ROOT=${KIT_ROOT:-$(cd "$(dirname "$0")/.." && pwd)}
KIT_BUILD=${KIT_BUILD:-$KIT_ROOT/build}
KIT_BIN=${KIT_BIN:-$KIT_BUILD/bin}
PROBE=$KIT_BIN/linkprobe
ROUNDS=${PROBE_BENCH_ROUNDS:-3}
COUNT=${PROBE_BENCH_COUNT:-200}
RATE_COUNT=${PROBE_BENCH_RATE_COUNT:-5000}
WAIT_US=10000          # 10 ms windows: every reply lands in its own window

[ -x "$PROBE" ] || { echo "probe bench: $PROBE is not built" >&2; exit 1; }
[ "$(id -u)" = 0 ] || { echo "probe bench: needs root for network namespaces" >&2; exit 1; }
command -v ping >/dev/null || { echo "probe bench: iputils ping is missing" >&2; exit 1; }

tag="kbp$$"
A=$tag-a B=$tag-b
tmp=$(mktemp -d)
cleanup() {
  for ns in $A $B; do
    for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -9 "$pid" 2>/dev/null || true; done
    ip netns del "$ns" 2>/dev/null || true
  done
  rm -rf "$tmp"
}
trap cleanup EXIT

ip netns add "$A"
ip netns add "$B"
ip link add "${tag}a" netns "$A" type veth peer name "${tag}b" netns "$B"
ip -n "$A" addr add 10.79.0.1/24 dev "${tag}a"
ip -n "$B" addr add 10.79.0.2/24 dev "${tag}b"
for ns in $A $B; do ip -n "$ns" link set lo up; done
ip -n "$A" link set "${tag}a" up
ip -n "$B" link set "${tag}b" up
# Both tools start with the neighbour's ARP entry in place.
ip netns exec "$A" ping -c 1 -W 2 10.79.0.2 >/dev/null

in_a() { ip netns exec "$A" "$@"; }

# Round-trip times in microseconds, one per line.
probe_rtts() {
  in_a "$PROBE" -c "$COUNT" -w "$WAIT_US" 10.79.0.2 | python3 -c '
import re, sys
scale = {"nsec": 1e-3, "usec": 1.0, "msec": 1e3, "sec": 1e6}
for line in sys.stdin:
    m = re.search(r" time=([\d.]+) (nsec|usec|msec|sec)$", line.rstrip())
    if m:
        print(float(m.group(1)) * scale[m.group(2)])'
}
ping_rtts() {
  in_a ping -n -c "$COUNT" -i 0.01 10.79.0.2 | python3 -c '
import re, sys
for line in sys.stdin:
    m = re.search(r"time=([\d.]+) ms", line)
    if m:
        print(float(m.group(1)) * 1000)'
}
median() { python3 -c 'import statistics, sys; v = [float(x) for x in sys.stdin]; print(f"{statistics.median(v):.1f} {len(v)}")'; }
elapsed() { # seconds a command takes
  local t0 t1
  t0=$(date +%s%N); "$@" >/dev/null 2>&1 || true; t1=$(date +%s%N)
  python3 -c "print(($t1 - $t0) / 1e9)"
}

echo "== probe: round-trip time over $COUNT probes of a veth neighbour, $ROUNDS rounds"
: >"$tmp/ours"; : >"$tmp/ping"
for r in $(seq "$ROUNDS"); do
  probe_rtts >"$tmp/ours.$r"
  ping_rtts >"$tmp/ping.$r"
  read -r om on <<<"$(median <"$tmp/ours.$r")"
  read -r pm pn <<<"$(median <"$tmp/ping.$r")"
  printf '  round %d: linkprobe median %8.1f us (%d replies)   ping median %8.1f us (%d replies)\n' \
    "$r" "$om" "$on" "$pm" "$pn"
  cat "$tmp/ours.$r" >>"$tmp/ours"; cat "$tmp/ping.$r" >>"$tmp/ping"
done
read -r om _ <<<"$(median <"$tmp/ours")"
read -r pm _ <<<"$(median <"$tmp/ping")"
/usr/bin/python3 - "$om" "$pm" "$(dirname "$0")/lib" <<'PY'
import sys
sys.path.insert(0, sys.argv[3])
from verdict import goal
ours, ping = float(sys.argv[1]), float(sys.argv[2])
diff = ours - ping
print(f"  all rounds: linkprobe median {ours:.1f} us, ping median {ping:.1f} us, "
      f"difference {diff:+.1f} us, ratio {ours / ping:.2f}")
goal("probe", "round trip within 50 us of ping's", f"{diff:+.1f} us", diff <= 50)
PY

echo "== probe: probe rate with -w 0 ($RATE_COUNT probes)"
rates=()
for r in $(seq "$ROUNDS"); do
  ours_s=$(elapsed in_a "$PROBE" -q -c "$RATE_COUNT" -w 0 10.79.0.2)
  ping_s=$(elapsed in_a ping -q -n -f -c "$RATE_COUNT" 10.79.0.2)
  rates+=("$ours_s $ping_s")
done
printf '%s\n' "${rates[@]}" | python3 -c '
import statistics, sys
n = int(sys.argv[1])
rows = [tuple(map(float, line.split())) for line in sys.stdin if line.strip()]
ours = statistics.median(n / o for o, _ in rows)
ping = statistics.median(n / p for _, p in rows)
print(f"  linkprobe -w 0: {ours:,.0f} probes/s   ping -f: {ping:,.0f} echo requests/s   ratio {ours / ping:.2f}")' "$RATE_COUNT"
