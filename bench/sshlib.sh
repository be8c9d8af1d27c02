#!/bin/bash
# Signing through the SSH support library (sshkey_sign: Ed25519 and
# RSA-3072 with rsa-sha2-512) against the same signature made directly with
# libcrypto's EVP interface, on the same keys and data, in one process.
# Prints the median time per signature of each side and their ratio; the
# goal is the library within 5% of direct libcrypto (ratio <= 1.05).
#
# Environment: KIT_ROOT (source), KIT_BUILD (build dir).
set -euo pipefail

KIT_ROOT=${KIT_ROOT:-$(cd "$(dirname "$0")/.." && pwd)}
KIT_BUILD=${KIT_BUILD:-$KIT_ROOT/build}
BENCH=$KIT_BUILD/bench/sshlib_bench
REPS=${SSHLIB_BENCH_REPETITIONS:-9}

[ -x "$BENCH" ] || { echo "sshlib bench: $BENCH is not built" >&2; exit 1; }

out=$(mktemp)
trap 'rm -f "$out"' EXIT
# Interleaved repetitions spread the machine's noise over both sides alike.
"$BENCH" --benchmark_repetitions="$REPS" --benchmark_enable_random_interleaving=true \
  --benchmark_min_time=0.2 --benchmark_format=json --benchmark_out="$out" --benchmark_out_format=json >/dev/null

/usr/bin/python3 - "$out" "$(dirname "$0")/lib" <<'PY'
import json, statistics, sys
sys.path.insert(0, sys.argv[2])
from verdict import goal
runs = json.load(open(sys.argv[1]))["benchmarks"]
times = {}
for r in runs:
    if r.get("run_type") == "iteration":
        times.setdefault(r["run_name"], []).append(r["real_time"] if r["time_unit"] == "us" else
                                                   r["real_time"] / 1000.0 if r["time_unit"] == "ns" else
                                                   r["real_time"] * 1000.0)
ok = True
for op in ("ed25519_sign", "rsa3072_sha512_sign"):
    ours = statistics.median(times[f"BM_{op}_sshlib"])
    evp = statistics.median(times[f"BM_{op}_evp"])
    ratio = ours / evp
    print(f"{op:22s} sshlib {ours:9.2f} us   evp {evp:9.2f} us   ratio {ratio:.3f}")
    ok = goal("sshlib", f"{op} within 5% of direct libcrypto", f"ratio {ratio:.3f}", ratio <= 1.05) and ok
PY
