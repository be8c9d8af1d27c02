#!/bin/bash
# spoolexec: one pass over a spool of 10,000 job files none of which is due
# (goal: under 20 ms at the median), against a pass over an empty spool; and
# the time until 100 due jobs have all started, against starting 100 /bin/sh
# processes directly. Needs root: the driver binds its own spool in a private
# mount namespace.
#
# Environment: KIT_ROOT (source), KIT_BUILD (build dir), KIT_BIN (programs).
set -euo pipefail

KIT_ROOT=${KIT_ROOT:-$(cd "$(dirname "$0")/.." && pwd)}
KIT_BUILD=${KIT_BUILD:-$KIT_ROOT/build}
KIT_BIN=${KIT_BIN:-$KIT_BUILD/bin}
SPOOLEXEC=$KIT_BIN/spoolexec
DRIVER=$KIT_BUILD/bench/spool_bench
FILES=${JOBS_BENCH_FILES:-10000}
ROUNDS=${JOBS_BENCH_ROUNDS:-21}

for f in "$SPOOLEXEC" "$DRIVER"; do
  [ -x "$f" ] || { echo "jobs bench: $f is not built" >&2; exit 1; }
done
[ "$(id -u)" = 0 ] || { echo "jobs bench: needs root for a mount namespace" >&2; exit 1; }

source "$KIT_ROOT/bench/lib/verdict.sh"
SCAN_GOAL_MS=20

echo "== jobs: spoolexec"
report=$(mktemp)
trap 'rm -f "$report"' EXIT
"$DRIVER" "$SPOOLEXEC" "$KIT_ROOT/packaging/pam/spoolexec" "$FILES" "$ROUNDS" | tee "$report"

scan_ms=$(sed -n 's/^scan of [0-9]* jobs, none due: median \([0-9.]*\) ms.*/\1/p' "$report")
[ -n "$scan_ms" ] || { echo "jobs bench: no scan median in the driver's report" >&2; exit 1; }
met=$(awk -v ms="$scan_ms" -v goal="$SCAN_GOAL_MS" 'BEGIN { print (ms < goal) ? 1 : 0 }')
bench_goal jobs "pass over $FILES jobs none due under $SCAN_GOAL_MS ms (median)" "$scan_ms ms" "$met"
