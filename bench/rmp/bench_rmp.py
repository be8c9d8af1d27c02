"""Boot server throughput: a 32 MiB boot file read by the lock-step test
client through a two-namespace lab, against the same round trip answered
by bench/rmp/rmp_echo without any file access.  Prints medians and the ratio.

Environment: KIT_ROOT (source), KIT_BIN (programs), KIT_BUILD (build dir).
"""
import os
import signal
import statistics
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(os.environ.get("KIT_ROOT", Path(__file__).resolve().parents[2]))
sys.path.insert(0, str(ROOT / "tests" / "lib"))
sys.path.insert(0, str(ROOT / "tests" / "rmp"))
sys.path.insert(0, str(ROOT / "bench" / "lib"))
from verdict import goal  # noqa: E402

from kitlib.lab import Lab            # noqa: E402
from kitlib.sandbox import Sandbox    # noqa: E402
from rmpclient import RmpClient       # noqa: E402

SIZE = 32 * 1024 * 1024
ROUNDS = int(os.environ.get("RMP_BENCH_ROUNDS", "5"))
BIN = Path(os.environ.get("KIT_BIN", ROOT / "build" / "bin"))
BUILD = Path(os.environ.get("KIT_BUILD", BIN.parent))


def ready(client, timeout=10.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        client.server = bytes.fromhex("090009000004")
        if client.server_name() is not None:
            client.drain()
            return
    raise SystemExit("bench: server never answered")


def daemon_pid(pidfile, timeout=10.0):
    """Pid the detached server wrote; never 0 or 1, which would signal far more."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        text = pidfile.read_text().strip()
        if text.isdigit() and int(text) > 1:
            return int(text)
        time.sleep(0.02)
    raise SystemExit("bench: no pid file written")


def fetch_round(client, name):
    stats = {}
    data = client.fetch(name, stats=stats)
    if len(data) != SIZE:
        raise SystemExit(f"bench: read {len(data)} bytes, expected {SIZE}")
    return stats


def main():
    if os.geteuid() != 0:
        print("rmp: skipped (needs root for network namespaces)")
        return 0
    rmploader, echo = BIN / "rmploader", BUILD / "bench" / "rmp_echo"
    for p in (rmploader, echo):
        if not p.exists():
            raise SystemExit(f"bench: {p} is not built")
    with Lab() as lab, Sandbox() as sb:
        srv, cli = lab.host("srv"), lab.host("cli")
        srv_if, cli_if = lab.link(srv, cli, "10.77.9.1/24", "10.77.9.2/24")
        sb.syslog()
        boot = sb.dir("/usr/mdec/rmploader")
        with open(boot / "BIGIMAGE", "wb") as f:
            f.write(os.urandom(SIZE))
        pidfile = sb.file("/var/run/rmploader.pid", "")
        results = {"rmploader": [], "baseline": []}
        client = RmpClient(cli_if, netns=cli.name, timeout=1.0)

        for _ in range(ROUNDS):
            # Our server, detached as it runs in production.
            sb.run([str(rmploader), "-a", "-i", srv_if], host=srv, check=True)
            pid = daemon_pid(pidfile)
            try:
                ready(client)
                results["rmploader"].append(fetch_round(client, "BIGIMAGE"))
            finally:
                os.kill(pid, signal.SIGTERM)
            pidfile.write_text("")
            # The baseline on the same link.
            p = srv.popen([str(echo), srv_if, str(SIZE)], stderr=subprocess.DEVNULL)
            try:
                ready(client)
                results["baseline"].append(fetch_round(client, "BIGIMAGE"))
            finally:
                p.send_signal(signal.SIGTERM)
                p.wait(timeout=5)
        client.close()

    med = {}
    for who, runs in results.items():
        secs = statistics.median(r["seconds"] for r in runs)
        frames = runs[0]["frames"]
        med[who] = (SIZE / secs / 1e6, frames / secs)
        print(f"rmp {who:10s} 32 MiB in 1482-byte reads: median {med[who][0]:7.2f} MB/s "
              f"{med[who][1]:9.0f} frames/s over {len(runs)} runs")
    ratio = med['rmploader'][0] / med['baseline'][0]
    print(f"rmp ratio rmploader/baseline: {ratio:.3f}")
    goal("rmp", "transfer rate at least 0.8 of a minimal responder on the same link", f"ratio {ratio:.3f}",
         ratio >= 0.8)
    return 0


if __name__ == "__main__":
    sys.exit(main())
