#!/bin/bash
# filegate through the system's sftp client (sftp -D, the server on a socket
# pair) against baselines that move the same bytes without an SFTP server,
# interleaved run by run over several rounds, on tmpfs (bench/sftp/transfers.py):
#   - 1 GiB download and upload with the block sizes the client takes from
#     the limits reply (no -B) and with -B 32768, against the pipe limit into
#     the same destination (cat FILE | cat > DEST);
#   - "ls -l" of a directory of 10,000 files, against a local "ls -l";
#   - recursive download of those files, against a tar pipe copying them;
#   - the server's CPU time per GiB, beside that of the cat writing the pipe
#     limit's bytes (the kernel's share of the same work), and that of an
#     upload into /dev/null (the server's own work, nothing stored);
#   - system calls per WRITE request over a 1 GiB upload in 32 KiB blocks.
# Then the resident memory of a server whose client never reads replies
# (bench/sftp/backpressure.py) and of one asked for opens beyond its handle
# cap (bench/sftp/handle_cap.py). Each goal ends in one verdict line.
#
# Environment: KIT_ROOT (source), KIT_BIN (programs), SFTP_BENCH_ROUNDS
# (counted rounds, default 6: the order of each pair alternates, and an
# even count puts each side first equally often), SFTP_BENCH_DIR (a tmpfs
# directory, default /dev/shm).
set -euo pipefail

KIT_ROOT=${KIT_ROOT:-$(cd "$(dirname "$0")/.." && pwd)}
KIT_BIN=${KIT_BIN:-$KIT_ROOT/build/bin}
KIT_ROOT=$(cd "$KIT_ROOT" && pwd)
FILEGATE=$(cd "$KIT_BIN" && pwd)/filegate
ROUNDS=${SFTP_BENCH_ROUNDS:-6}
BASE=${SFTP_BENCH_DIR:-/dev/shm}

[ -x "$FILEGATE" ] || { echo "sftp bench: $FILEGATE is not built" >&2; exit 1; }
[ -x /usr/bin/sftp ] || { echo "sftp bench: /usr/bin/sftp is not installed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "sftp bench: /usr/bin/time is not installed" >&2; exit 1; }
command -v strace >/dev/null || { echo "sftp bench: strace is not installed" >&2; exit 1; }

W=$(mktemp -d "$BASE/filegate-bench.XXXXXX")
trap 'rm -rf "$W"' EXIT

echo "sftp bench: preparing 1 GiB file and 10,000 files in $W" >&2
head -c 1073741824 /dev/urandom > "$W/big.bin"
mkdir "$W/many"
/usr/bin/python3 - "$W/many" <<'PY'
import os, sys
block = os.urandom(4096)
for i in range(10000):
    with open(os.path.join(sys.argv[1], f"f{i:05d}"), "wb") as f:
        f.write(block[: 512 + (i * 37) % 3584])
PY

/usr/bin/python3 "$KIT_ROOT/bench/sftp/transfers.py" "$FILEGATE" "$W" "$ROUNDS"
/usr/bin/python3 "$KIT_ROOT/bench/sftp/backpressure.py" "$FILEGATE" "$W/big.bin" 3
mkdir "$W/cap"
/usr/bin/python3 "$KIT_ROOT/bench/sftp/handle_cap.py" "$FILEGATE" "$W/cap"
