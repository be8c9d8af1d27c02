#!/bin/bash
# BOOTP server at site scale.  In one run, over several rounds, with the
# runs of each round interleaved:
#   - replies per second and latency of hostcfgd (standalone, detached)
#     answering a relay-like load generator (32 requests outstanding) with
#     host tables of 1,000, 10,000 and 100,000 generated hosts, against a
#     responder that answers without any work (the floor of the path);
#   - its resident memory, and per host;
#   - in process: reading each table, and answering requests of one client,
#     of 1,000 clients spread over the table, and of every client.
# Prints medians with the spread (min..max) of the rounds, then one verdict
# line per goal; the ratios of a goal are taken round by round, between runs
# made side by side.  Needs root: the lab is two network namespaces made and
# removed here.
#
# Environment: KIT_ROOT (source), KIT_BUILD (build dir), KIT_BIN (programs),
# BOOTP_BENCH_ROUNDS (default 6), BOOTP_BENCH_COUNT (requests per run,
# default 100000).
set -euo pipefail

KIT_ROOT=${KIT_ROOT:-$(cd "$(dirname "$0")/.." && pwd)}
KIT_BUILD=${KIT_BUILD:-$KIT_ROOT/build}
KIT_BIN=${KIT_BIN:-$KIT_BUILD/bin}
SERVER=$KIT_BIN/hostcfgd
LOAD=$KIT_BUILD/bench/bootp_load
ECHO=$KIT_BUILD/bench/bootp_echo
INPROC=$KIT_BUILD/bench/bootp_inprocess
ROUNDS=${BOOTP_BENCH_ROUNDS:-6}
COUNT=${BOOTP_BENCH_COUNT:-100000}
OUTSTANDING=32
SIZES="1000 10000 100000"

for f in "$SERVER" "$LOAD" "$ECHO" "$INPROC"; do
  [ -x "$f" ] || { echo "bootp bench: $f is not built" >&2; exit 1; }
done
[ "$(id -u)" = 0 ] || { echo "bootp bench: needs root for network namespaces" >&2; exit 1; }
# shellcheck source=lib/verdict.sh
. "$KIT_ROOT/bench/lib/verdict.sh"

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

for n in $SIZES; do
  /usr/bin/python3 "$KIT_ROOT/bench/bootp/make_table.py" "$n" "$tmp/table$n" "$tmp/macs$n"
done
mkdir "$tmp/run"

wait_port() {
  for _ in $(seq 500); do
    [ -n "$(ip netns exec "$S" ss -Hlun 'sport = :67')" ] && return 0
    sleep 0.02
  done
  echo "bootp bench: nothing listens on port 67" >&2; return 1
}
stop_server() {   # what runs in the server namespace was started here
  for pid in $(ip netns pids "$S"); do kill "$pid" 2>/dev/null || true; done
  for _ in $(seq 250); do [ -z "$(ip netns pids "$S")" ] && return 0; sleep 0.02; done
  for pid in $(ip netns pids "$S"); do kill -9 "$pid" 2>/dev/null || true; done
}
field() { awk -v k="$1" '{for (i = 1; i < NF; i++) if ($i == k) print $(i + 1)}'; }
load() {  # name macs-file: one run, its rate appended to $tmp/rate.name
  local line
  line=$(ip netns exec "$L" "$LOAD" 10.63.0.2 10.63.0.1 "$2" "$COUNT" $OUTSTANDING)
  echo "$line" | field rate >> "$tmp/rate.$1"
  echo "$line" | field p50_us >> "$tmp/p50.$1"
  echo "$line" | field p99_us >> "$tmp/p99.$1"
}
floor_run() {
  ip netns exec "$S" "$ECHO" 10.63.0.1 </dev/null >/dev/null 2>&1 &
  wait_port
  load floor "$tmp/macs10000"
  stop_server
}
server_run() {  # hosts
  # standalone, detached (debug level 0); its name is resolved from /etc/hosts;
  # its pid file goes to a /run of its own, never the host's
  ip netns exec "$S" unshare -m --propagation private sh -c 'mount --bind "$1" /run && shift && exec "$@"' \
    sh "$tmp/run" "$SERVER" -s -h localhost "$tmp/table$1" "$tmp/dump" </dev/null >/dev/null 2>&1
  wait_port
  load "h$1" "$tmp/macs$1"
  local pid
  pid=$(ip netns pids "$S" | head -1)
  awk '/VmRSS/ {print $2}' "/proc/$pid/status" >> "$tmp/rss.h$1"
  stop_server
}
inprocess_run() {  # hosts: read (ms) and answer (ns) times appended
  BOOTP_TABLE="$tmp/table$1" BOOTP_MACS="$tmp/macs$1" "$INPROC" --benchmark_min_time=0.3 \
    --benchmark_format=json 2>/dev/null > "$tmp/inproc.json"
  /usr/bin/python3 - "$tmp/inproc.json" "$tmp" "h$1" <<'PY'
import json, sys
out = {"BM_ReadTable": "read", "BM_AnswerRequest/clients:1": "answer1",
       "BM_AnswerRequest/clients:1000": "answer1000", "BM_AnswerRequest/clients:0": "answerall"}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b["name"] in out:
        with open(f"{sys.argv[2]}/{out[b['name']]}.{sys.argv[3]}", "a") as f:
            f.write(f"{b['real_time']:.3f}\n")
PY
}

echo "bootp: $ROUNDS rounds; each $COUNT requests per run, $OUTSTANDING outstanding, relay-like (giaddr set)"
for round in $(seq "$ROUNDS"); do
  # the runs compared with each other side by side, in turn first and
  # second from one round to the next (A B, then B A), so that the drift of
  # the shared machine's load falls on both alike
  if [ $((round % 2)) = 1 ]; then
    floor_run; server_run 10000; server_run 1000; server_run 100000
  else
    server_run 10000; floor_run; server_run 100000; server_run 1000
  fi
  for n in $SIZES; do inprocess_run "$n"; done
  echo "  round $round done" >&2
done

# median and spread of a file of numbers: "median min max"
stats() { sort -g "$1" | awk '{a[NR] = $1} END {m = (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2; print m, a[1], a[NR]}'; }
med() { stats "$1" | cut -d' ' -f1; }
# per-round ratio of two files, then its median
ratio() { paste "$1" "$2" | awk '{print $1 / $2}' > "$tmp/ratio"; med "$tmp/ratio"; }
show() {  # label file unit
  read -r m lo hi < <(stats "$2")
  printf '  %-26s %12.1f %-6s (%s .. %s over %d rounds)\n' "$1" "$m" "$3" "$lo" "$hi" "$(wc -l < "$2")"
}

echo "replies per second (median, spread):"
show "floor responder" "$tmp/rate.floor" "/s"
for n in $SIZES; do show "hostcfgd, $n hosts" "$tmp/rate.h$n" "/s"; done
echo "latency p50 / p99 (median of rounds):"
for k in floor h1000 h10000 h100000; do
  printf '  %-26s %8s us / %s us\n' "$k" "$(med "$tmp/p50.$k")" "$(med "$tmp/p99.$k")"
done
echo "resident memory:"
for n in $SIZES; do show "hostcfgd, $n hosts" "$tmp/rss.h$n" "kB"; done
per_host=$(awk -v a="$(med "$tmp/rss.h100000")" -v b="$(med "$tmp/rss.h1000")" \
  'BEGIN {printf "%.0f", (a - b) * 1024 / 99000}')
echo "  per host (100,000 against 1,000 hosts): $per_host bytes"
echo "in process:"
for n in $SIZES; do show "table read, $n hosts" "$tmp/read.h$n" "ms"; done
for n in $SIZES; do show "answer, one client, $n hosts" "$tmp/answer1.h$n" "ns"; done
for n in $SIZES; do show "answer, 1,000 clients, $n" "$tmp/answer1000.h$n" "ns"; done
for n in $SIZES; do show "answer, all clients, $n" "$tmp/answerall.h$n" "ns"; done

r10=$(ratio "$tmp/rate.h10000" "$tmp/rate.floor")
r100=$(ratio "$tmp/rate.h100000" "$tmp/rate.h1000")
read100=$(med "$tmp/read.h100000")
read10=$(med "$tmp/read.h10000")
a100=$(ratio "$tmp/answer1.h100000" "$tmp/answer1.h1000")
spread100=$(ratio "$tmp/answer1000.h100000" "$tmp/answer1000.h1000")
all100=$(ratio "$tmp/answerall.h100000" "$tmp/answerall.h1000")
ok() { awk "BEGIN {exit !($1)}" && echo 1 || echo 0; }
bench_goal bootp "replies/s at 10,000 hosts at least 0.8 of the floor responder" \
  "median ratio $r10" "$(ok "$r10 >= 0.8")"
bench_goal bootp "rate at 100,000 hosts at least 0.9 of the rate at 1,000" \
  "median ratio $r100" "$(ok "$r100 >= 0.9")"
bench_goal bootp "table read at 100,000 hosts under 150 ms" "median $read100 ms" "$(ok "$read100 < 150")"
bench_goal bootp "table read at 10,000 hosts under 15 ms" "median $read10 ms" "$(ok "$read10 < 15")"
bench_goal bootp "in-process answer at 100,000 hosts within 20% of 1,000" \
  "one client, median ratio $a100" "$(ok "$a100 <= 1.2")"
echo "  (reported without a goal: answer ratio 100,000/1,000 hosts with 1,000 clients $spread100,"
echo "   with every client $all100; memory per host $per_host bytes)"
