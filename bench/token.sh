#!/bin/bash
# RSA-2048 signatures per second through tokenagent on a SoftHSM2 token
# (one sign request at a time over its pipes, as the SSH agent sends them),
# side by side with a baseline that calls the same token's C_Sign directly
# in a loop. Runs alternate between the two sides; prints the median rate
# of each and their ratio. Goal: tokenagent at least 0.9 of the baseline.
#
# Both sides run on one CPU (TOKEN_BENCH_CPU, default the last one this
# shell may use; "none" lets them float): a request-reply pair of processes
# on two CPUs of a shared virtual machine pays the wake-up of an idle CPU
# on every signature, which measures the machine rather than the helper.
#
# Environment: KIT_ROOT (source), KIT_BUILD (build dir), KIT_BIN (programs).
set -euo pipefail

KIT_ROOT=${KIT_ROOT:-$(cd "$(dirname "$0")/.." && pwd)}
KIT_BUILD=${KIT_BUILD:-$KIT_ROOT/build}
KIT_BIN=${KIT_BIN:-$KIT_BUILD/bin}
REPS=${TOKEN_BENCH_REPETITIONS:-7}
SECONDS_PER_RUN=${TOKEN_BENCH_SECONDS:-2}
MAX_PER_RUN=20000

DIRECT=$KIT_BUILD/bench/token_sign_direct
AGENT=$KIT_BUILD/bench/token_sign_agent
HELPER=$KIT_BIN/tokenagent
for f in "$DIRECT" "$AGENT" "$HELPER"; do
  [ -x "$f" ] || { echo "token bench: $f is not built" >&2; exit 1; }
done
MODULE=
for m in /usr/lib/softhsm/libsofthsm2.so /usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so; do
  [ -e "$m" ] && { MODULE=$m; break; }
done
[ -n "$MODULE" ] || { echo "token bench: SoftHSM2 is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/tokens"
printf 'directories.tokendir = %s/tokens\nobjectstore.backend = file\nlog.level = ERROR\n' "$work" >"$work/softhsm2.conf"
export SOFTHSM2_CONF=$work/softhsm2.conf
PIN=1234
softhsm2-util --init-token --free --label bench --pin "$PIN" --so-pin 56781234 >/dev/null
pkcs11-tool --module "$MODULE" --login --pin "$PIN" --keypairgen --key-type rsa:2048 --id 01 --label bench \
  >/dev/null 2>&1

CPU=${TOKEN_BENCH_CPU:-$(/usr/bin/python3 -c 'import os; print(max(os.sched_getaffinity(0)))')}
pin=()
if [ "$CPU" != none ] && command -v taskset >/dev/null; then
  pin=(taskset -c "$CPU")
  echo "token bench: both sides on CPU $CPU"
fi

direct=() agent=()
for ((i = 0; i < REPS; i++)); do
  direct+=("$("${pin[@]}" "$DIRECT" "$MODULE" bench "$PIN" 01 "$SECONDS_PER_RUN" "$MAX_PER_RUN")")
  agent+=("$("${pin[@]}" "$AGENT" "$HELPER" "$MODULE" "$PIN" "$SECONDS_PER_RUN" "$MAX_PER_RUN")")
done

/usr/bin/python3 - "${direct[*]}" "${agent[*]}" "$(dirname "$0")/lib" <<'PY'
import statistics, sys
sys.path.insert(0, sys.argv[3])
from verdict import goal
direct = [float(x) for x in sys.argv[1].split()]
agent = [float(x) for x in sys.argv[2].split()]
d, a = statistics.median(direct), statistics.median(agent)
ratio = a / d
print(f"rsa2048 sign   direct C_Sign {d:8.1f}/s   tokenagent {a:8.1f}/s   ratio {ratio:.3f}")
goal("token", "RSA-2048 signing through the helper at least 0.9 of direct C_Sign", f"ratio {ratio:.3f}", ratio >= 0.9)
PY
