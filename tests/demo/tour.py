"""A live tour of the kit in a throw-away lab: ./kit demo [step].

Each step builds what it needs (network namespaces, a sandbox with its own
files and syslog), shows in a few lines what happened and the log lines that
prove it, and removes everything it made.
"""
import os
import socket
import sys
import time
from pathlib import Path

ROOT = Path(os.environ.get("KIT_ROOT", Path(__file__).resolve().parents[2]))
sys.path.insert(0, str(ROOT / "tests" / "lib"))
os.environ.setdefault("KIT_SOURCE", str(ROOT))
os.environ.setdefault("KIT_BIN", str(ROOT / "build" / "bin"))

from kitlib import BIN, BUILD  # noqa: E402
from kitlib.lab import Lab  # noqa: E402
from kitlib.sandbox import Sandbox  # noqa: E402
from kitlib.superserver import Xinetd  # noqa: E402


def say(text=""):
    print(text, flush=True)


def show_log(lines):
    for l in lines:
        say(f"    syslog {l.facility}.{l.level} {l.ident}[{l.pid}]: {l.text}")


def wait_lines(log, ident, count, timeout=8.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and len(log.lines(ident)) < count:
        time.sleep(0.05)
    return log.lines(ident)


def step_wrapper():
    """connfilterd logs a connection under xinetd and becomes the daemon."""
    say("== connfilterd: a connection logged under xinetd ==")
    with Lab() as lab, Sandbox() as sb:
        srv, cli = lab.host("server"), lab.host("client")
        lab.link(srv, cli, "10.210.0.1/24", "10.210.0.2/24")
        sb.file("/etc/resolv.conf", "nameserver 127.0.0.1\n")
        sb.bind("/usr/libexec/demoreportd", BUILD / "testbin" / "report_daemon")
        log = sb.syslog()
        x = Xinetd(sb, host=srv)
        x.service("demo", 7023, str(BIN / "connfilterd"), ["demoreportd", "--greeting"])
        x.service("gone", 7024, str(BIN / "connfilterd"), ["missingd"])
        with x:
            say("  xinetd on 10.210.0.1 runs 'connfilterd demoreportd --greeting' on port 7023")
            say("  client 10.210.0.2 connects; the daemon reports how it was started:")
            out = cli.run(["/usr/bin/python3", "-c",
                           "import socket;s=socket.create_connection(('10.210.0.1',7023),5);"
                           "print(s.makefile().read(),end='')"]).stdout
            for line in out.splitlines():
                say(f"    {line}")
            show_log(wait_lines(log, "demoreportd", 1))
            say("  port 7024 names a daemon that is not installed: the client gets nothing")
            cli.run(["/usr/bin/python3", "-c",
                     "import socket;s=socket.create_connection(('10.210.0.1',7024),5);s.settimeout(10);s.recv(1)"])
            show_log(wait_lines(log, "missingd", 2))
    say()


STEPS = {
    "wrapper": step_wrapper,
}


def main(argv):
    if os.geteuid() != 0:
        sys.exit("kit demo: needs root for its network namespaces")
    names = argv or list(STEPS)
    unknown = [n for n in names if n not in STEPS]
    if unknown:
        sys.exit(f"kit demo: no step {', '.join(unknown)}; steps: {' '.join(STEPS)}")
    started = time.monotonic()
    for n in names:
        STEPS[n]()
    say(f"tour done in {time.monotonic() - started:.1f} s; nothing left behind")


if __name__ == "__main__":
    main(sys.argv[1:])
