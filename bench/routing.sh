#!/usr/bin/env bash
# Control client throughput: a 1,000,000-line reply from the test daemon,
# printed by tarnctl to a pipe, against cat reading the same bytes from a
# Unix socket into a pipe. Goal: tarnctl at 0.5 of cat's rate or better.
set -euo pipefail

: "${KIT_ROOT:?}" "${KIT_BUILD:?}" "${KIT_BIN:?}"
LINES="${ROUTING_BENCH_LINES:-1000000}"
RUNS="${ROUTING_BENCH_RUNS:-10}"
TARNCTL="$KIT_BIN/tarnctl"
FEEDER="$KIT_BUILD/bench/socket_stdin"
DAEMON="$KIT_ROOT/tests/routing/ctl_daemon.py"
for f in "$TARNCTL" "$FEEDER"; do
  [[ -x "$f" ]] || { echo "routing bench: $f is not built" >&2; exit 1; }
done
command -v hyperfine >/dev/null || { echo "routing bench: hyperfine is missing" >&2; exit 1; }

WORK="$(mktemp -d /tmp/tarnbench.XXXXXX)"
PIDS=()
cleanup() {
  local p
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${PIDS[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

COMMAND="show route lines $LINES"
/usr/bin/python3 "$DAEMON" --socket "$WORK/ctl" >/dev/null 2>&1 &
PIDS+=($!)
/usr/bin/python3 "$DAEMON" --socket "$WORK/raw" --raw "$COMMAND" >/dev/null 2>&1 &
PIDS+=($!)
for i in $(seq 100); do
  [[ -S "$WORK/ctl" && -S "$WORK/raw" ]] && break
  sleep 0.1
done
[[ -S "$WORK/ctl" && -S "$WORK/raw" ]] || { echo "routing bench: test daemon did not start" >&2; exit 1; }

# The same bytes reach both readers: check once, which also builds the
# daemons' cached reply.
BYTES="$("$FEEDER" "$WORK/raw" cat | wc -c)"
PRINTED="$(timeout 60 "$TARNCTL" -s "$WORK/ctl" "$COMMAND" | wc -l)"
[[ "$PRINTED" -eq $((LINES + 1)) ]] || { echo "routing bench: tarnctl printed $PRINTED lines, wanted $((LINES + 1))" >&2; exit 1; }

hyperfine --style basic --warmup 2 --runs "$RUNS" --output=pipe --export-json "$WORK/result.json" \
  -n tarnctl "$TARNCTL -s $WORK/ctl $COMMAND" \
  -n cat "$FEEDER $WORK/raw cat" >/dev/null

/usr/bin/python3 - "$WORK/result.json" "$BYTES" "$LINES" "$(dirname "$0")/lib" <<'PY'
import json, statistics, sys
sys.path.insert(0, sys.argv[4])
from verdict import goal
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
size, lines = int(sys.argv[2]), int(sys.argv[3])
med = {name: statistics.median(r["times"]) for name, r in results.items()}
for name in ("tarnctl", "cat"):
    t = med[name]
    print("routing: %-8s median %7.1f ms  %7.1f MB/s  %6.2f M lines/s" % (name, t * 1e3, size / t / 1e6, lines / t / 1e6))
ratio = med["cat"] / med["tarnctl"]
print("routing: %d-line reply (%d bytes): tarnctl rate / cat rate = %.2f" % (lines, size, ratio))
goal("routing", "a long reply at least 0.5 of the rate of cat", f"ratio {ratio:.2f}", ratio >= 0.5)
PY
