"""What the demonstration steps share: output and small waits."""
import os
import time

from kitlib import BIN, BUILD


class NotBuilt(Exception):
    pass


class StepFailed(Exception):
    pass


def say(text=""):
    print(text, flush=True)


def program(name):
    path = BIN / name
    if not path.exists():
        raise NotBuilt(f"{name} is not built")
    return str(path)


def test_program(name):
    path = BUILD / "testbin" / name
    if not path.exists():
        raise NotBuilt(f"test program {name} is not built")
    return str(path)


def show_log(lines, limit=6):
    for l in lines[:limit]:
        say(f"     syslog {l.facility}.{l.level} {l.ident}[{l.pid}]: {l.text}")


def show_text(text, prefix="     ", limit=8):
    lines = text.rstrip("\n").splitlines()
    for line in lines[:limit]:
        say(prefix + line)
    if len(lines) > limit:
        say(f"{prefix}... ({len(lines) - limit} more lines)")


def wait_for(pred, timeout, what):
    deadline = time.monotonic() + timeout
    while True:
        value = pred()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise StepFailed(f"timed out waiting for {what}")
        time.sleep(0.05)


def wait_log(log, pattern, ident=None, timeout=8.0):
    import re
    rx = re.compile(pattern)
    return wait_for(lambda: next((l for l in log.lines(ident) if rx.search(l.text)), None), timeout,
                    f"a log line matching {pattern!r}")


def wait_udp(host, port, timeout=5.0):
    import subprocess
    argv = host.prefix + ["ss", "-Hlun", f"sport = :{port}"]
    wait_for(lambda: subprocess.run(argv, capture_output=True, text=True).stdout.strip(), timeout,
             f"udp port {port}")
