#!/bin/bash
# hostsigner: the whole run, from start to exit with a signature (one
# Ed25519 host key, a realistic 200-line /etc/ssh/ssh_config), against
# starting a trivial C program. Goal: at most 3 ms more at the median.
#
# Runs as root: /etc/ssh is replaced by a test directory in a private mount
# namespace only. Environment: KIT_ROOT, KIT_BUILD, KIT_BIN.
set -euo pipefail
source "$(dirname "$0")/lib/verdict.sh"

KIT_ROOT=${KIT_ROOT:-$(cd "$(dirname "$0")/.." && pwd)}
KIT_BUILD=${KIT_BUILD:-$KIT_ROOT/build}
KIT_BIN=${KIT_BIN:-$KIT_BUILD/bin}
RUNS=${SIGNER_BENCH_RUNS:-300}
BENCH=$KIT_BUILD/bench/signer_bench
TRIVIAL=$KIT_BUILD/bench/signer_trivial

for f in "$BENCH" "$TRIVIAL" "$KIT_BIN/hostsigner"; do
  [ -x "$f" ] || { echo "signer bench: $f is not built" >&2; exit 1; }
done
[ "$(id -u)" -eq 0 ] || { echo "signer bench: needs root (private mount namespace)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/etc"
ssh-keygen -q -t ed25519 -N "" -C bench -f "$work/etc/ssh_host_ed25519_key"
/usr/bin/python3 "$KIT_ROOT/bench/signer/make_config.py" 200 > "$work/etc/ssh_config"
echo "config: $(wc -l < "$work/etc/ssh_config") lines; host key: Ed25519"

unshare -m --propagation private /bin/sh -c '
  mount --bind "$1" /etc/ssh && exec "$2" "$3" "$4" "$5" "$6"' sh \
  "$work/etc" "$BENCH" "$KIT_BIN/hostsigner" "$TRIVIAL" "$work/etc/ssh_host_ed25519_key.pub" "$RUNS" |
  tee "$work/result"
diff=$(sed -n 's/^difference of medians: \([0-9.]*\) ms.*/\1/p' "$work/result")
bench_goal signer "a signed run at most 3 ms over a trivial program" "${diff:-?} ms" \
  "$(awk -v d="${diff:-99}" 'BEGIN { print (d <= 3) ? 1 : 0 }')"
