#!/usr/bin/env bash
# arpwarden benchmark.
#
# 1. In process: the cost of decoding and inspecting one request against a
#    10,000-pair table, and of reading such a pair file (Google Benchmark).
# 2. Whole daemon: a generator in its own namespace sends good ARP requests
#    (each from a listed pair, for a listed address) over a veth pair to the
#    guard, paced at 50,000 and 100,000 per second and unpaced. The guard's
#    own statistics report (SIGUSR1) gives the requests it inspected and the
#    capture drops from pcap_stats; its CPU time per request is the
#    inspection cost in the daemon. Side by side: the same generator sending
#    to a namespace without a guard.
# Every run is bounded by its frame count (and the generator's 60 s limit).
set -euo pipefail
source "$(dirname "$0")/lib/verdict.sh"

: "${KIT_ROOT:?}" "${KIT_BUILD:?}" "${KIT_BIN:?}"
PAIRS=10000
COUNT="${GUARD_BENCH_COUNT:-200000}"
RUNS="${GUARD_BENCH_RUNS:-3}"
RATES=(50000 100000 0)   # 0: as fast as the generator can
FLOOD="$KIT_BUILD/bench/arp_flood"
INSPECT="$KIT_BUILD/bench/arpwarden_inspect_bench"
GUARD="$KIT_BIN/arpwarden"

for f in "$FLOOD" "$GUARD"; do
  [[ -x "$f" ]] || { echo "guard bench: $f is not built" >&2; exit 1; }
done

echo "== arpwarden: in-process inspection, $PAIRS-pair table"
if [[ -x "$INSPECT" ]]; then
  reps=$(( RUNS < 3 ? 3 : RUNS ))
  "$INSPECT" --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true 2>/dev/null |
    awk '/_median/ { printf "  %-40s %10s %s  (%s)\n", $1, $2, $3, $NF }'
else
  echo "  (Google Benchmark not available: skipped)"
fi

if [[ $EUID -ne 0 ]]; then
  echo "guard bench: the daemon runs need root (network namespaces); skipped" >&2
  exit 0
fi

tag="gb$$"
gen="$tag-gen" guardns="$tag-grd" sink="$tag-snk"
if_gen_guard="${tag}ga" if_guard="${tag}gb" if_gen_sink="${tag}sa" if_sink="${tag}sb"
work="$(mktemp -d)"
guard_pid=""

cleanup() {
  if [[ -n "$guard_pid" ]] && kill -0 "$guard_pid" 2>/dev/null; then
    kill -TERM "$guard_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$guard_pid" 2>/dev/null || break; sleep 0.1; done
  fi
  for ns in "$gen" "$guardns" "$sink"; do ip netns del "$ns" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

for ns in "$gen" "$guardns" "$sink"; do
  ip netns add "$ns"
  ip -n "$ns" link set lo up
  ip netns exec "$ns" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
done
ip link add "$if_gen_guard" netns "$gen" type veth peer name "$if_guard" netns "$guardns"
ip link add "$if_gen_sink" netns "$gen" type veth peer name "$if_sink" netns "$sink"
ip -n "$guardns" addr add 10.200.200.1/16 dev "$if_guard"
ip -n "$sink" addr add 10.200.200.1/16 dev "$if_sink"
for pair in "$gen:$if_gen_guard" "$gen:$if_gen_sink" "$guardns:$if_guard" "$sink:$if_sink"; do
  ip -n "${pair%%:*}" link set "${pair#*:}" up
done

"$FLOOD" --ethers "$PAIRS" > "$work/ethers"
log="$work/guard.log"
ip netns exec "$guardns" "$GUARD" -d -f "$work/ethers" -l "$log" -p "$work/guard.pid" \
  -m de:ad:be:ef:00:01 "$if_guard" 2>/dev/null &
for _ in $(seq 100); do grep -q "($((PAIRS + 1)) pairs)" "$log" 2>/dev/null && break; sleep 0.1; done
grep -q "($((PAIRS + 1)) pairs)" "$log" || { echo "guard bench: the guard did not start" >&2; cat "$log" >&2; exit 1; }
guard_pid="$(cat "$work/guard.pid")"

flood() { # namespace iface count rate -> frames per second sent
  ip netns exec "$1" "$FLOOD" "$2" "$3" "$4" "$PAIRS" | awk '{ print $(NF-2) }'
}

cpu_ticks() {
  awk '{ print $14 + $15 }' "/proc/$guard_pid/stat"
}

# One statistics report (SIGUSR1, acted on at once); prints "who-has received dropped".
report_once() {
  local before
  before="$(grep -c 'Received/Dropped packets' "$log" || true)"
  kill -USR1 "$guard_pid"
  for _ in $(seq 600); do
    [[ "$(grep -c 'Received/Dropped packets' "$log" || true)" -gt "$before" ]] && break
    sleep 0.05
  done
  local total rd
  total="$(grep 'Total ARP who-has packets' "$log" | tail -1 | awk '{ print $(NF) }')"
  rd="$(grep 'Received/Dropped packets' "$log" | tail -1 | awk '{ print $(NF) }')"
  echo "$total ${rd%/*} ${rd#*/}"
}

# Reports until two in a row agree: by then the guard has handled every
# frame sent before (the report comes at once, also while frames still wait
# in the capture buffer).
report() {
  local last="" now
  for _ in $(seq 100); do
    now="$(report_once)"
    [[ "$now" == "$last" ]] && break
    last="$now"
    sleep 0.1
  done
  echo "$now"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

hz="$(getconf CLK_TCK)"
echo "== arpwarden: whole daemon, $PAIRS pairs, $COUNT good requests per run, median of $RUNS runs"
printf "  %-9s %14s %14s %14s %8s %10s %8s\n" "target/s" "sink send/s" "guard send/s" "inspected/s" "drops" "us/request" "ratio"
for rate in "${RATES[@]}"; do
  sinks=() sends=() inspected=() drops=() costs=()
  for run in $(seq "$RUNS"); do
    sinks+=("$(flood "$gen" "$if_gen_sink" "$COUNT" "$rate")")
    read -r t0 r0 d0 < <(report)
    c0="$(cpu_ticks)"
    start="$(date +%s.%N)"
    send="$(flood "$gen" "$if_gen_guard" "$COUNT" "$rate")"
    read -r t1 r1 d1 < <(report)
    c1="$(cpu_ticks)"
    n=$((t1 - t0))
    secs="$(awk -v c="$COUNT" -v s="$send" 'BEGIN { print c / s }')"
    sends+=("$send")
    inspected+=("$(awk -v n="$n" -v s="$secs" 'BEGIN { printf "%.0f", n / s }')")
    drops+=("$((d1 - d0))")
    costs+=("$(awk -v c="$((c1 - c0))" -v hz="$hz" -v n="$n" 'BEGIN { printf "%.2f", n ? c / hz / n * 1e6 : 0 }')")
  done
  m_sink="$(printf '%s\n' "${sinks[@]}" | median)"
  m_send="$(printf '%s\n' "${sends[@]}" | median)"
  m_insp="$(printf '%s\n' "${inspected[@]}" | median)"
  m_drop="$(printf '%s\n' "${drops[@]}" | median)"
  m_cost="$(printf '%s\n' "${costs[@]}" | median)"
  ratio="$(awk -v a="$m_insp" -v b="$m_sink" 'BEGIN { printf "%.2f", b ? a / b : 0 }')"
  label="$rate"; [[ "$rate" == 0 ]] && label="unpaced"
  printf "  %-9s %14.0f %14.0f %14.0f %8s %10s %8s\n" "$label" "$m_sink" "$m_send" "$m_insp" "$m_drop" "$m_cost" "$ratio"
  if [[ "$rate" == 50000 ]]; then
    goal_drops="$m_drop" goal_cost="$m_cost"
  fi
done
echo "  (ratio: requests the guard inspected per second / the generator's send rate to the namespace without a guard)"
if [[ -n "${goal_drops:-}" ]]; then
  bench_goal guard "no drops at 50000 requests/s" "median drops $goal_drops" "$([[ "$goal_drops" == 0 ]] && echo 1 || echo 0)"
  bench_goal guard "under 20 us per request at 50000/s" "median $goal_cost us" \
    "$(awk -v c="$goal_cost" 'BEGIN { print (c < 20) ? 1 : 0 }')"
fi
