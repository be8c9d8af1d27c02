#!/usr/bin/python3
"""A client that sends READ requests and never reads the replies: the
server's resident memory must stay within 4 MiB of its idle size
(back-pressure).

usage: backpressure.py <filegate> <big file> [seconds]
Prints the idle and loaded resident sizes in KiB and their difference, and
the goal's verdict."""
import os
import select
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from verdict import goal  # noqa: E402

GROWTH_GOAL_KIB = 4096


def frame(t, body):
    return struct.pack(">I", len(body) + 1) + bytes([t]) + body


def s(b):
    return struct.pack(">I", len(b)) + b


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def main():
    filegate, path = sys.argv[1], sys.argv[2].encode()
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 3.0
    p = subprocess.Popen([filegate], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    win, rout = p.stdin.fileno(), p.stdout.fileno()
    os.write(win, frame(1, struct.pack(">I", 3)))
    select.select([rout], [], [], 5)
    os.read(rout, 65536)  # VERSION
    os.write(win, frame(3, struct.pack(">I", 1) + s(path) + struct.pack(">II", 1, 0)))
    select.select([rout], [], [], 5)
    handle = os.read(rout, 65536)[9:13]  # HANDLE: length, type, id, string length, handle
    time.sleep(0.2)
    idle = rss_kib(p.pid)
    os.set_blocking(win, False)
    sent = 0
    deadline = time.monotonic() + seconds
    req_id = 2
    while time.monotonic() < deadline:
        _, w, _ = select.select([], [win], [], 0.1)
        if not w:
            continue  # the server has stopped reading: back-pressure holds
        msg = frame(5, struct.pack(">I", req_id) + s(handle) + struct.pack(">QI", 0, 65536))
        try:
            sent += os.write(win, msg * 64)
        except BlockingIOError:
            pass
        req_id += 64
    loaded = rss_kib(p.pid)
    p.kill()
    p.wait()
    growth = loaded - idle
    print(f"memory, replies never read: idle {idle} KiB  loaded {loaded} KiB  growth {growth} KiB  "
          f"({sent // 1024} KiB of requests accepted, no reply read)")
    goal("sftp", f"memory of a server whose replies are never read within {GROWTH_GOAL_KIB} KiB of idle",
         f"{growth} KiB", growth <= GROWTH_GOAL_KIB)


if __name__ == "__main__":
    main()
