"""Per-connection cost of connfilterd: median time from connect to the
daemon's first byte over loopback, wrapped and run directly by the same
xinetd, in a throw-away network namespace."""
import os
import statistics
import sys
import time
import socket
import subprocess
from pathlib import Path

ROOT = Path(os.environ["KIT_ROOT"])
sys.path.insert(0, str(ROOT / "tests" / "lib"))
sys.path.insert(0, str(ROOT / "bench" / "lib"))
os.environ.setdefault("KIT_SOURCE", str(ROOT))

from verdict import goal  # noqa: E402
from kitlib.lab import Lab  # noqa: E402
from kitlib.sandbox import Sandbox  # noqa: E402
from kitlib.superserver import Xinetd  # noqa: E402

CONNECTIONS = 200
DIRECT, WRAPPED = 7901, 7902

CLIENT = r"""
import socket, statistics, sys, time
port, n = int(sys.argv[1]), int(sys.argv[2])
samples = []
deadline = time.monotonic() + 120
for _ in range(n):
    if time.monotonic() > deadline:
        break
    t0 = time.perf_counter()
    s = socket.create_connection(("127.0.0.1", port), 5)
    s.settimeout(5)
    s.recv(1)
    samples.append(time.perf_counter() - t0)
    s.close()
print(" ".join(f"{x:.9f}" for x in samples))
"""


def main():
    build = Path(os.environ["KIT_BUILD"])
    wrapper = str(Path(os.environ["KIT_BIN"]) / "connfilterd")
    report = str(build / "testbin" / "report_daemon")
    with Lab() as lab, Sandbox() as sb:
        h = lab.host("bench")
        sb.file("/etc/resolv.conf", "nameserver 127.0.0.1\n")
        sb.bind("/usr/libexec/kitreportd", report)
        sb.syslog()
        x = Xinetd(sb, host=h)
        x.service("direct", DIRECT, report, ["kitreportd"])
        x.service("wrapped", WRAPPED, wrapper, ["kitreportd"])
        with x:
            results = {}
            for name, port in (("direct", DIRECT), ("wrapped", WRAPPED)):
                out = h.run(["/usr/bin/python3", "-c", CLIENT, str(port), str(CONNECTIONS)], check=True).stdout
                results[name] = [float(v) for v in out.split()]
    d, w = (statistics.median(results[k]) * 1000 for k in ("direct", "wrapped"))
    print(f"wrapper: {CONNECTIONS} loopback connections each, connect to first byte")
    print(f"  direct under xinetd   median {d:.3f} ms")
    print(f"  through connfilterd   median {w:.3f} ms")
    print(f"  added by the wrapper  {w - d:.3f} ms (ratio {w / d:.2f})")
    goal("wrapper", "at most 1 ms added to a connection", f"{w - d:.3f} ms added", w - d <= 1.0)


if __name__ == "__main__":
    main()
