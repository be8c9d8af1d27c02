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

echo "== jobs: spoolexec"
"$DRIVER" "$SPOOLEXEC" "$KIT_ROOT/packaging/pam/spoolexec" "$FILES" "$ROUNDS"
