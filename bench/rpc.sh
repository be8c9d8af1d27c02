#!/usr/bin/env bash
# Benchmarks of the RPC host-information daemons, in a network, mount and
# pid namespace of their own (with a private rpcbind and /run):
#   1. spray calls counted per second by packetsinkd, against a plain UDP
#      receive loop counting the same datagrams from the same sender;
#   2. rstat statistics calls per second answered by loadinfod, against its
#      own null-procedure rate.
# Prints the median of each side over the rounds and their ratio.
set -euo pipefail
: "${KIT_BUILD:?}" "${KIT_BIN:?}"
source "$(dirname "$0")/lib/verdict.sh"

if [[ "${1:-}" != --inside ]]; then
  [[ $EUID -eq 0 ]] || { echo "bench/rpc.sh: needs root for its namespaces" >&2; exit 1; }
  # Everything started inside ends with the namespace's first process.
  exec unshare --net --mount --pid --fork --mount-proc --propagation private \
    bash "$0" --inside
fi

ROUNDS="${RPC_BENCH_ROUNDS:-5}"
SPRAYS="${RPC_BENCH_SPRAYS:-100000}"
CALLS="${RPC_BENCH_CALLS:-20000}"
SINK_PORT=7999
B="$KIT_BUILD/bench"

run="$(mktemp -d /tmp/rpc-bench.XXXXXX)"
trap 'umount /run 2>/dev/null || true; rm -rf "$run"' EXIT
mount --bind "$run" /run
ip link set lo up

wait_for() { # seconds, command...
  local deadline=$((SECONDS + $1)); shift
  until "$@" >/dev/null 2>&1; do
    ((SECONDS < deadline)) || { echo "bench/rpc.sh: timed out: $*" >&2; exit 1; }
    sleep 0.05
  done
}

rpcbind -f &
wait_for 10 rpcinfo -p 127.0.0.1
"$KIT_BIN/packetsinkd"
"$KIT_BIN/loadinfod"
wait_for 10 rpcinfo -u 127.0.0.1 100012 1
wait_for 10 rpcinfo -u 127.0.0.1 100001 3

median() { sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
# Median of the ratios of two arrays' elements round by round: the rounds
# run side by side, so this shrugs off a machine whose load drifts.
paired_ratio() { # name of the numerator array, name of the denominator array
  local -n num="$1" den="$2"
  local i
  for ((i = 0; i < ${#num[@]}; i++)); do echo "${num[i]} ${den[i]}"; done |
    awk '{print $1/$2}' | median
}
rate_of() { sed -n 's/.* rate \([0-9.]*\).*/\1/p'; }

ours=() base=()
for ((i = 0; i < ROUNDS; i++)); do
  ours+=("$("$B/rpc_spray" 127.0.0.1 "$SPRAYS" | rate_of)")
  coproc SINK { "$B/rpc_udp_sink" "$SINK_PORT" 300; }
  read -r ready <&"${SINK[0]}"
  [[ "$ready" == ready ]]
  "$B/rpc_spray" --port "$SINK_PORT" "$SPRAYS" >/dev/null
  read -r line <&"${SINK[0]}"
  wait "$SINK_PID" 2>/dev/null || true
  base+=("$(echo "$line" | rate_of)")
done
m_ours="$(printf '%s\n' "${ours[@]}" | median)"
m_base="$(printf '%s\n' "${base[@]}" | median)"
r_spray="$(paired_ratio ours base)"
printf 'spray: %d rounds of %d calls; counted per second: packetsinkd median %.0f, plain UDP loop median %.0f, ratio %.2f, median of per-round ratios %.2f (goal >= 0.80)\n' \
  "$ROUNDS" "$SPRAYS" "$m_ours" "$m_base" "$(echo "$m_ours $m_base" | awk '{print $1/$2}')" \
  "$r_spray"

stats=() nulls=()
for ((i = 0; i < ROUNDS; i++)); do
  nulls+=("$("$B/rpc_rstat_rate" 127.0.0.1 "$CALLS" 0 | rate_of)")
  stats+=("$("$B/rpc_rstat_rate" 127.0.0.1 "$CALLS" 1 | rate_of)")
done
m_stats="$(printf '%s\n' "${stats[@]}" | median)"
m_null="$(printf '%s\n' "${nulls[@]}" | median)"
r_stats="$(paired_ratio stats nulls)"
printf 'rstat: %d rounds of %d calls; calls per second: statistics median %.0f, null procedure median %.0f, ratio %.2f, median of per-round ratios %.2f (goal >= 0.90)\n' \
  "$ROUNDS" "$CALLS" "$m_stats" "$m_null" "$(echo "$m_stats $m_null" | awk '{print $1/$2}')" \
  "$r_stats"

at_least() { awk -v v="$1" -v goal="$2" 'BEGIN { print (v >= goal) ? 1 : 0 }'; }
bench_goal rpc "spray calls counted per second, packetsinkd over a plain UDP loop, >= 0.80" \
  "$(printf 'ratio %.2f' "$r_spray")" "$(at_least "$r_spray" 0.80)"
bench_goal rpc "rstat statistics calls per second over null calls, >= 0.90" \
  "$(printf 'ratio %.2f' "$r_stats")" "$(at_least "$r_stats" 0.90)"
