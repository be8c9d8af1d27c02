#!/bin/bash
# filegate through the system's sftp client (sftp -D, the server on pipes)
# against baselines that move the same bytes without an SFTP server, in one
# run on tmpfs:
#   - 1 GiB download and upload, default block size and -B 261120, against
#     the pipe limit into the same destination (cat FILE | cat > DEST);
#   - "ls -l" of a directory of 10,000 files, against a local "ls -l";
#   - recursive download of those files, against a tar pipe copying them;
#   - the pipe limit itself (cat FILE | cat > /dev/null).
# Goals: with 255 KiB blocks both directions at least 0.7 of the pipe limit
# (pipe time / filegate time >= 0.7). "ratio" is baseline time / filegate
# time for each scenario. Also reported: server CPU time per GiB
# downloaded, and the resident-memory growth of a server whose client sends
# requests and never reads replies (goal: within 4 MiB of idle).
#
# Environment: KIT_ROOT (source), KIT_BIN (programs), SFTP_BENCH_RUNS
# (hyperfine runs per command, default 5), SFTP_BENCH_DIR (a tmpfs
# directory, default /dev/shm).
set -euo pipefail

KIT_ROOT=${KIT_ROOT:-$(cd "$(dirname "$0")/.." && pwd)}
KIT_BIN=${KIT_BIN:-$KIT_ROOT/build/bin}
KIT_ROOT=$(cd "$KIT_ROOT" && pwd)
FILEGATE=$(cd "$KIT_BIN" && pwd)/filegate
RUNS=${SFTP_BENCH_RUNS:-5}
BASE=${SFTP_BENCH_DIR:-/dev/shm}

[ -x "$FILEGATE" ] || { echo "sftp bench: $FILEGATE is not built" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "sftp bench: hyperfine is not installed" >&2; exit 1; }
[ -x /usr/bin/sftp ] || { echo "sftp bench: /usr/bin/sftp is not installed" >&2; exit 1; }

W=$(mktemp -d "$BASE/filegate-bench.XXXXXX")
trap 'rm -rf "$W"' EXIT
cd "$W"

echo "sftp bench: preparing 1 GiB file and 10,000 files in $W" >&2
head -c 1073741824 /dev/urandom > big.bin
mkdir many
/usr/bin/python3 - <<'PY'
import os
block = os.urandom(4096)
for i in range(10000):
    with open(f"many/f{i:05d}", "wb") as f:
        f.write(block[: 512 + (i * 37) % 3584])
PY

printf 'get big.bin down.bin\n' > get.batch
printf 'put big.bin up.bin\n' > put.batch
printf 'ls -l many\n' > ls.batch
printf 'get -r many copy\n' > getr.batch
SFTP="/usr/bin/sftp -q -D $FILEGATE"
SFTPB="/usr/bin/sftp -q -B 261120 -D $FILEGATE"
PIPE_DOWN="cat big.bin | cat > down.bin"
PIPE_UP="cat big.bin | cat > up.bin"

hf() {  # name, prepare, commands...
  local name=$1 prep=$2
  shift 2
  hyperfine -N --runs "$RUNS" --warmup 1 --prepare "$prep" --export-json "$W/$name.json" \
    --style none "$@" >/dev/null 2>&1 || hyperfine --runs "$RUNS" --warmup 1 --prepare "$prep" \
    --export-json "$W/$name.json" --style none "$@" >/dev/null
}

hf download "rm -f down.bin" "$SFTP -b get.batch" "sh -c '$PIPE_DOWN'"
hf upload "rm -f up.bin" "$SFTP -b put.batch" "sh -c '$PIPE_UP'"
hf download_B "rm -f down.bin" "$SFTPB -b get.batch" "sh -c '$PIPE_DOWN'"
hf upload_B "rm -f up.bin" "$SFTPB -b put.batch" "sh -c '$PIPE_UP'"
hf listing "true" "sh -c '$SFTP -b ls.batch > /dev/null'" "sh -c 'ls -l many > /dev/null'"
hf recursive "rm -rf copy" "$SFTP -b getr.batch" "sh -c 'mkdir copy && tar -C many -cf - . | tar -C copy -xf -'"
hf pipe "true" "sh -c 'cat big.bin | cat > /dev/null'"

# Server CPU time per GiB downloaded (user + system), median of three.
cat > "$W/cpu-wrap.sh" <<WRAP
#!/bin/sh
exec /usr/bin/time -f "%U %S" -a -o "$W/cpu.txt" "$FILEGATE" "\$@"
WRAP
chmod +x "$W/cpu-wrap.sh"
for _ in 1 2 3; do
  rm -f down.bin
  /usr/bin/sftp -q -D "$W/cpu-wrap.sh" -b get.batch >/dev/null
done

MEM=$(/usr/bin/python3 "$KIT_ROOT/bench/sftp/backpressure.py" "$FILEGATE" "$W/big.bin" 3)

/usr/bin/python3 - "$W" "$MEM" <<'PY'
import json, statistics, sys
w, mem = sys.argv[1], sys.argv[2]

def medians(name):
    res = json.load(open(f"{w}/{name}.json"))["results"]
    return [statistics.median(r["times"]) for r in res]

ok = True
pipe = medians("pipe")[0]
rows = [("download 1 GiB, default blocks", "download", "pipe into tmpfs", None),
        ("upload 1 GiB, default blocks", "upload", "pipe into tmpfs", None),
        ("download 1 GiB, -B 261120", "download_B", "pipe into tmpfs", 0.7),
        ("upload 1 GiB, -B 261120", "upload_B", "pipe into tmpfs", 0.7),
        ("ls -l of 10,000 files", "listing", "local ls -l", None),
        ("get -r of 10,000 files", "recursive", "tar pipe copy", None)]
for label, name, base, goal in rows:
    ours, ref = medians(name)
    line = f"{label:32s} filegate {ours:7.3f} s   {base:16s} {ref:7.3f} s   ratio {ref / ours:.2f}"
    if base == "pipe into tmpfs":
        share = pipe / ours
        line += f"   of pipe limit {share:.2f}"
        if goal is not None:
            met = share >= goal
            ok = ok and met
            line += f" (goal >= {goal}: {'met' if met else 'missed'})"
    print(line)
print(f"{'pipe limit, 1 GiB':32s} cat | cat {pipe:7.3f} s")
cpu = sorted(sum(map(float, l.split()[-2:])) for l in open(f"{w}/cpu.txt") if l.strip() and l.split()[-1][0].isdigit())
print(f"{'server CPU per GiB downloaded':32s} {statistics.median(cpu):.3f} s (user + system, median of {len(cpu)})")
growth = int(mem.split("growth ")[1].split()[0])
met = growth <= 4096
ok = ok and met
print(f"{'memory, replies never read':32s} {mem} (goal <= 4096 KiB: {'met' if met else 'missed'})")
print("sftp bench:", "goals met" if ok else "goal missed")
PY
