#!/usr/bin/python3
"""Opens beyond the handle cap: a session opens files up to the cap that
its limits reply reports, then 5,000 more; each of those must be refused with
STATUS failure, the server's resident memory must stay within 4 MiB of its
size right after INIT, and a READ must still be served. A second session
asks for 19,000 directory handles, as a client that never closes them would.

usage: handle_cap.py <filegate> <scratch dir>"""
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "lib"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "lib"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "sftp"))
from backpressure import rss_kib  # noqa: E402
from sftpwire import (DATA, EXTENDED, EXTENDED_REPLY, HANDLE, OPEN, OPENDIR, READ, STATUS, VENDOR,  # noqa: E402
                      Server, frame, s, u32, u64)
from verdict import goal  # noqa: E402

BEYOND = 5000
DIRS = 19000
BATCH = 200
MAX_CAP = 65536   # a cap reported above this is not believed
DEADLINE_S = 120  # for each run of opens


def opens(srv, count, type_, body, first_id):
    """count requests of one kind in batches; (handles, refused, other replies)."""
    handles, refused, other = [], 0, 0
    deadline = time.monotonic() + DEADLINE_S
    done = 0
    while done < count:
        if time.monotonic() > deadline:
            raise SystemExit(f"handle_cap: {count} opens took over {DEADLINE_S} s")
        n = min(BATCH, count - done)
        srv.send(b"".join(frame(type_, u32(first_id + done + i) + body) for i in range(n)))
        for _ in range(n):
            r = srv.reply(timeout=10)
            if r is None:
                raise SystemExit("handle_cap: no reply in time")
            r.u32()
            if r.type == HANDLE:
                handles.append(r.str())
            elif r.type == STATUS and r.u32() == 4:
                refused += 1
            else:
                other += 1
        done += n
    return handles, refused, other


def main():
    filegate, scratch = sys.argv[1], sys.argv[2]
    with open(os.path.join(scratch, "f"), "wb") as f:
        f.write(b"contents")
    srv = Server([filegate], cwd=scratch)
    srv.init()
    srv.request(EXTENDED, u32(1) + s("limits" + VENDOR))
    lim = srv.reply()
    if lim is None or lim.type != EXTENDED_REPLY or len(lim.data) != 5 + 32:
        raise SystemExit("handle_cap: the server sent no limits reply")
    lim.u32()
    cap = [lim.u64() for _ in range(4)][3]
    if not 0 < cap <= MAX_CAP:
        raise SystemExit(f"handle_cap: a handle cap of {cap} is not believed")
    idle = rss_kib(srv.proc.pid)
    open_file = s("f") + u32(1) + u32(0)
    handles, _, other = opens(srv, cap, OPEN, open_file, 2)
    start = time.monotonic()
    more, refused, other2 = opens(srv, BEYOND, OPEN, open_file, 2 + cap)
    beyond_s = time.monotonic() - start
    growth = rss_kib(srv.proc.pid) - idle
    srv.request(READ, u32(9) + s(handles[-1]) + u64(0) + u32(100))
    r = srv.reply()
    read_ok = r is not None and r.type == DATA and r.u32() == 9 and r.str() == b"contents"
    srv.kill()
    print(f"handle cap {cap}: {len(handles)} opened, then {BEYOND} more: {refused} refused with failure "
          f"in {beyond_s:.2f} s, resident memory {growth:+d} KiB from idle ({idle} KiB), "
          f"READ afterwards {'served' if read_ok else 'NOT served'}")

    srv = Server([filegate], cwd=scratch)
    srv.init()
    idle2 = rss_kib(srv.proc.pid)
    start = time.monotonic()
    dirs, dir_refused, _ = opens(srv, DIRS, OPENDIR, s("."), 2)
    dirs_s = time.monotonic() - start
    dir_growth = rss_kib(srv.proc.pid) - idle2
    srv.kill()
    print(f"{DIRS} directory opens: {len(dirs)} handles, {dir_refused} refused, {dirs_s:.2f} s, "
          f"resident memory {dir_growth:+d} KiB from idle")

    ok = (len(handles) == cap and refused == BEYOND and not more and not other and not other2
          and growth <= 4096 and read_ok)
    goal("sftp", f"{BEYOND} opens beyond the handle cap refused with failure, memory within 4 MiB of idle, "
         "READ served after", f"{refused} refused, {growth:+d} KiB, READ {'served' if read_ok else 'failed'}", ok)


main()
