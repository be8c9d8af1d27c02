"""Fixtures of the RPC daemon tests: a lab host with its own rpcbind, in a
sandbox whose /run is a fresh directory (rpcbind's socket, lock and state
files and the login-record database live there)."""
import json
import os
import signal
import subprocess
import sys
import time
from pathlib import Path

import pytest

import kitlib
from kitlib.lab import Lab
from kitlib.sandbox import Sandbox

HERE = Path(__file__).resolve().parent
RPCWIRE = str(HERE / "rpcwire.py")

PROGRAMS = {
    "loadinfod": (100001, [3, 2, 1]),
    "loginlistd": (100002, [2, 1]),
    "spacelimitd": (100011, [1]),
    "bulletind": (100008, [1]),
    "packetsinkd": (100012, [1]),
}


class RpcHost:
    def __init__(self, lab, sb):
        self.lab = lab
        self.sb = sb
        self.host = lab.host("rpc")
        self.run_dir = sb.dir("/run", mode=0o755)
        self.log = sb.syslog()
        # Name look-ups of the clients fail at once instead of waiting for
        # a name server the lab cannot reach.
        sb.file("/etc/resolv.conf", "nameserver 127.0.0.1\n")
        self.rpcbind = None

    def start_rpcbind(self):
        self.rpcbind = self.sb.daemon(["rpcbind", "-f"], host=self.host).start()
        kitlib.wait_until(lambda: self.run(["rpcinfo", "-p", "127.0.0.1"]).returncode == 0,
                          timeout=10, what="rpcbind answering")
        return self

    def run(self, argv, **kw):
        kw.setdefault("timeout", 30)
        return self.sb.run(argv, host=self.host, **kw)

    def registrations(self):
        """{(program, version)} registered over udp."""
        out = self.run(["rpcinfo", "-p", "127.0.0.1"]).stdout
        regs = set()
        for line in out.splitlines()[1:]:
            f = line.split()
            if len(f) >= 4 and f[2] == "udp":
                regs.add((int(f[0]), int(f[1])))
        return regs

    def wire(self, *args):
        """rpcwire.py inside the lab host; its JSON answer."""
        r = self.host.run([sys.executable, RPCWIRE, *map(str, args)], timeout=60)
        assert r.returncode == 0, r.stderr
        return json.loads(r.stdout)

    def port_of(self, program, version):
        return self.wire("getport", program, version)["port"]

    def pids_of(self, path):
        """Pids in the lab host's namespace running the program at path."""
        out = subprocess.run(["ip", "netns", "pids", self.host.name], capture_output=True,
                             text=True).stdout.split()
        found = []
        for pid in out:
            try:
                exe = os.readlink(f"/proc/{pid}/exe")
            except OSError:
                continue
            if exe == path:
                found.append(int(pid))
        return found

    def start_standalone(self, program, args=(), path=None):
        """Starts a detaching daemon; returns its pid once it has registered."""
        path = path or kitlib.binary(program)
        prog, versions = PROGRAMS[program]
        r = self.run([path, *args])
        assert r.returncode == 0, r.stderr
        kitlib.wait_until(lambda: {(prog, v) for v in versions} <= self.registrations(),
                          timeout=10, what=f"{program} registered")
        pids = self.pids_of(path)
        assert len(pids) == 1, pids
        # the detached process names itself in its pid file
        kitlib.wait_until(lambda: self.pid_in_file(program) == pids[0], timeout=5,
                          what=f"{program}'s pid file")
        return pids[0]

    def pid_file(self, program):
        return self.run_dir / f"{program}.pid"

    def pid_in_file(self, program):
        """The pid the program's pid file names, or None."""
        try:
            text = self.pid_file(program).read_text()
        except FileNotFoundError:
            return None
        return int(text) if text.strip() else None


def wait_gone(pid, timeout=10):
    def gone():
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            return True
        # a zombie of ours counts as gone
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split(") ")[1].startswith("Z")
    kitlib.wait_until(gone, timeout=timeout, what=f"process {pid} to end")


@pytest.fixture
def rpc_host(tmp_path):
    kitlib.require_root()
    kitlib.require_tool("rpcbind")
    kitlib.require_tool("rpcinfo")
    with Lab() as lab, Sandbox(tmp_path / "sandbox") as sb:
        h = RpcHost(lab, sb)
        try:
            yield h
        finally:
            if h.rpcbind is not None:
                h.rpcbind.stop()


def superserver_argv(path, port, args=()):
    """The argv that starts path with a UDP socket bound to port on
    descriptor 0, as the super-server hands it over."""
    code = ("import os,socket,sys;"
            "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM);"
            f"s.bind(('127.0.0.1',{port}));"
            "os.dup2(s.fileno(),0);s.close();"
            "os.execv(sys.argv[1],sys.argv[1:])")
    return [sys.executable, "-c", code, path, *args]
