#!/usr/bin/python3
"""filegate through the system's sftp client (sftp -D: the client starts the
server on a socket pair) against baselines that do the same work without an
SFTP server, interleaved run by run: in every round each scenario runs its
baseline and filegate back to back, the order alternating between rounds, so
the machine's drift touches both alike. The first round is a warm-up and is
not counted.

usage: transfers.py <filegate> <work dir> <rounds>

The work dir holds big.bin (1 GiB) and many/ (10,000 small files). Prints
per scenario the medians and spread (min-max) of both, the median of the
per-round ratios, the server's CPU time per GiB, the system calls per WRITE
request of a 32 KiB upload (strace -c), and the goals' verdicts."""
import os
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from verdict import goal  # noqa: E402

GIB = 1 << 30
WRITE_BLOCK = 32768
SFTP = "/usr/bin/sftp"

filegate, work, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
os.chdir(work)

# The server as the client starts it: under /usr/bin/time (its CPU time into
# $FILEGATE_CPU when set) or strace -c (into $FILEGATE_STRACE when set).
wrapper = os.path.join(work, "filegate-wrap.sh")
with open(wrapper, "w") as f:
    f.write(f"""#!/bin/sh
if [ -n "$FILEGATE_STRACE" ]; then exec strace -c -f -o "$FILEGATE_STRACE" {filegate} "$@"; fi
if [ -n "$FILEGATE_CPU" ]; then exec /usr/bin/time -f "%U %S" -o "$FILEGATE_CPU" {filegate} "$@"; fi
exec {filegate} "$@"
""")
os.chmod(wrapper, 0o755)

for name, text in (("get", "get big.bin down.bin"), ("put", "put big.bin up.bin"), ("null", "put big.bin /dev/null"),
                   ("ls", "ls -l many"), ("getr", "get -r many copy")):
    with open(f"{name}.batch", "w") as f:
        f.write(text + "\n")


def sftp(batch, block=None):
    opts = ["-B", str(block)] if block else []
    return [SFTP, "-q", *opts, "-D", wrapper, "-b", batch]


def remove(*paths):
    for p in paths:
        if os.path.isdir(p):
            shutil.rmtree(p)
        elif os.path.exists(p):
            os.unlink(p)


# The pipe limit: the same bytes through a pipe into the same file system;
# the CPU time of the cat that writes them is the kernel's share of the work
# that the server's CPU time also holds.
CAT_CPU = "cat-cpu.txt"
PIPE_DOWN = ["sh", "-c", f"cat big.bin | /usr/bin/time -f '%U %S' -o {CAT_CPU} cat > down.bin"]
PIPE_UP = ["sh", "-c", f"cat big.bin | /usr/bin/time -f '%U %S' -o {CAT_CPU} cat > up.bin"]
PIPE_NULL = ["sh", "-c", f"cat big.bin | /usr/bin/time -f '%U %S' -o {CAT_CPU} cat > /dev/null"]
# label, filegate argv, baseline name, baseline argv, files removed before each run, GiB moved
SCENARIOS = [
    ("download 1 GiB, default blocks", sftp("get.batch"), "pipe into tmpfs", PIPE_DOWN, ["down.bin"], 1),
    ("upload 1 GiB, default blocks", sftp("put.batch"), "pipe into tmpfs", PIPE_UP, ["up.bin"], 1),
    ("download 1 GiB, -B 32768", sftp("get.batch", WRITE_BLOCK), "pipe into tmpfs", PIPE_DOWN, ["down.bin"], 1),
    ("upload 1 GiB, -B 32768", sftp("put.batch", WRITE_BLOCK), "pipe into tmpfs", PIPE_UP, ["up.bin"], 1),
    # The same upload with nothing stored: the server's own work, without
    # the file system's share of its CPU time.
    ("upload 1 GiB into /dev/null", sftp("null.batch"), "pipe into null", PIPE_NULL, [], 1),
    ("ls -l of 10,000 files", sftp("ls.batch"), "local ls -l", ["ls", "-l", "many"], [], 0),
    ("get -r of 10,000 files", sftp("getr.batch"), "tar pipe copy",
     ["sh", "-c", "mkdir copy && tar -C many -cf - . | tar -C copy -xf -"], ["copy"], 0),
]


def timed(argv, prep, env=None):
    remove(*prep)
    start = time.monotonic()
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, env=env, timeout=600)
    return time.monotonic() - start


def server_cpu(path):
    with open(path) as f:
        fields = f.read().split()
    return float(fields[-2]) + float(fields[-1])


# The block sizes the client takes from the server's limits reply.
probe = subprocess.run([SFTP, "-vvv", "-D", filegate, "-b", "/dev/null"], capture_output=True, text=True,
                       timeout=60)
sizes = [line.split("debug3: ", 1)[-1] for line in probe.stderr.splitlines() if "buffer sizes" in line]
print("sftp client, no -B:", sizes[0] if sizes else "no block sizes reported (no limits reply?)")

times = {s[0]: {"filegate": [], "base": [], "cpu": [], "base_cpu": []} for s in SCENARIOS}
cpu_file = os.path.join(work, "cpu.txt")
for rnd in range(rounds + 1):
    for label, ours, _, base, prep, _ in SCENARIOS:
        env = dict(os.environ, FILEGATE_CPU=cpu_file)
        pair = []
        for which in (("base", "filegate") if rnd % 2 == 0 else ("filegate", "base")):
            t = timed(base if which == "base" else ours, prep, env if which == "filegate" else None)
            pair.append((which, t))
        if rnd == 0:
            continue  # warm-up
        for which, t in pair:
            times[label][which].append(t)
        times[label]["cpu"].append(server_cpu(cpu_file))
        if base in (PIPE_DOWN, PIPE_UP, PIPE_NULL):
            times[label]["base_cpu"].append(server_cpu(CAT_CPU))
    remove("down.bin", "up.bin", "copy")


def spread(v):
    return f"{statistics.median(v):7.3f} s ({min(v):.3f}-{max(v):.3f})"


print(f"sftp bench: {rounds} rounds, baselines interleaved with filegate; median (min-max)")
share = {}
for label, _, base_name, _, _, gib in SCENARIOS:
    t = times[label]
    ratios = [b / o for b, o in zip(t["base"], t["filegate"])]
    share[label] = statistics.median(ratios)
    line = (f"{label:32s} filegate {spread(t['filegate'])}   {base_name:15s} {spread(t['base'])}"
            f"   ratio {share[label]:.2f} ({min(ratios):.2f}-{max(ratios):.2f})")
    if gib:
        cpu = [c / gib for c in t["cpu"]]
        cat = [c / gib for c in t["base_cpu"]]
        line += (f"\n{'':32s} CPU per GiB: server {statistics.median(cpu):.3f} s ({min(cpu):.3f}-{max(cpu):.3f}),"
                 f" writing cat {statistics.median(cat):.3f} s ({min(cat):.3f}-{max(cat):.3f})")
    print(line)

# System calls per WRITE request: strace -c over a whole 1 GiB upload in
# 32 KiB blocks, everything the server called from start to end.
strace_file = os.path.join(work, "strace.txt")
timed(sftp("put.batch", WRITE_BLOCK), ["up.bin"], dict(os.environ, FILEGATE_STRACE=strace_file))
remove("up.bin")
calls = {}
with open(strace_file) as f:
    for line in f:
        parts = line.split()
        if len(parts) >= 5 and parts[0][0].isdigit() and parts[-1] != "total":
            calls[parts[-1]] = int(parts[3])
writes = GIB // WRITE_BLOCK
per_write = sum(calls.values()) / writes
top = ", ".join(f"{n} {c}" for n, c in sorted(calls.items(), key=lambda kv: -kv[1])[:5])
print(f"{'syscalls, 1 GiB put -B 32768':32s} {sum(calls.values())} for {writes} WRITE requests: "
      f"{per_write:.2f} per WRITE ({top})")

up = times["upload 1 GiB, default blocks"]
up_cpu, cat_cpu = statistics.median(up["cpu"]), statistics.median(up["base_cpu"])
own_cpu = statistics.median(times["upload 1 GiB into /dev/null"]["cpu"])
goal("sftp", "upload 1 GiB, default blocks, at least the pipe limit (pipe time / filegate time >= 1.00)",
     f"{share['upload 1 GiB, default blocks']:.2f}", share["upload 1 GiB, default blocks"] >= 1.0)
goal("sftp", "upload 1 GiB, -B 32768, at least the pipe limit (pipe time / filegate time >= 1.00)",
     f"{share['upload 1 GiB, -B 32768']:.2f}", share["upload 1 GiB, -B 32768"] >= 1.0)
goal("sftp", "download 1 GiB, default blocks, >= 0.70 of the pipe limit",
     f"{share['download 1 GiB, default blocks']:.2f}", share["download 1 GiB, default blocks"] >= 0.7)
goal("sftp", "server CPU per GiB uploaded, default blocks, <= 0.70 s",
     f"{up_cpu:.3f} s; the writing cat of the pipe limit {cat_cpu:.3f} s;"
     f" the server uploading into /dev/null {own_cpu:.3f} s", up_cpu <= 0.7)
goal("sftp", "system calls per WRITE request, 1 GiB upload in 32 KiB blocks, <= 3",
     f"{per_write:.2f}", per_write <= 3)
