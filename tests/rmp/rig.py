"""A boot server and one client in a lab of two namespaces, with the
server's fixed paths bound in a sandbox."""
import os
import signal
import socket
import struct
import time

import pytest

import kitlib

from rmpclient import BOOT_REPL, BOOT_REQ, PROBE_SESSION, RmpClient

BOOT_DIR = "/usr/mdec/rmploader"
CONFIG = "/etc/rmploader.conf"
PID_FILE = "/var/run/rmploader.pid"
TRACE_FILE = "/tmp/rmploader.dbg"


class Rig:
    def __init__(self, lab, sandbox):
        self.lab, self.sb = lab, sandbox
        self.srv = lab.host("srv")
        self.cli = lab.host("cli")
        self.srv_if, self.cli_if = lab.link(self.srv, self.cli, "10.77.5.1/24", "10.77.5.2/24")
        self.cli_mac = self.cli.mac(self.cli_if)
        self.log = sandbox.syslog()
        self.bootdir = sandbox.dir(BOOT_DIR)
        # A directory of the test over the pid file's directory: the server
        # creates and removes its pid file there.
        self.rundir = sandbox.dir(os.path.dirname(PID_FILE))
        self.pidfile = self.rundir / os.path.basename(PID_FILE)
        self.conf = None
        # The trace file has a fixed path in /tmp: a test file stands there.
        self.trace_file = sandbox.file(TRACE_FILE, "")
        self.clients = []

    def private_tmp(self):
        """A world-writable directory of the test over /tmp in place of the
        bound trace file: what stands at the trace path is up to the test."""
        if any(str(p).startswith("/tmp/") for p in (kitlib.BIN, kitlib.SOURCE)):
            pytest.skip("the test's own /tmp would hide this build, which lies under /tmp")
        self.sb.mounts = [(s, d) for (s, d) in self.sb.mounts if d != TRACE_FILE]
        tmp = self.sb.dir("/tmp", mode=0o1777)
        self.trace_file = tmp / os.path.basename(TRACE_FILE)
        return tmp

    def boot_file(self, name, data):
        (self.bootdir / name).write_bytes(data)

    def config(self, text):
        if self.conf is None:
            self.conf = self.sb.file(CONFIG, text)
        else:
            self.conf.write_text(text)   # in place: the bound inode stays

    def argv(self, *args, intf=True, foreground=True, user=None):
        """The server's command line; -d unless foreground is False; run as
        the uid and gid `user` when it is given."""
        argv = [kitlib.binary("rmploader")]
        if user is not None:
            argv = ["setpriv", f"--reuid={user}", f"--regid={user}", "--clear-groups"] + argv
        if foreground:
            argv.append("-d")
        if intf:
            argv += ["-i", self.srv_if]
        return argv + list(args)

    def daemon(self, *args, intf=True, foreground=True):
        return self.sb.daemon(self.argv(*args, intf=intf, foreground=foreground), host=self.srv)

    def run(self, *args, timeout=10, **kw):
        """The server run to its end; CompletedProcess."""
        return self.sb.run(self.argv(*args, **kw), host=self.srv, timeout=timeout)

    def client(self, mac=None):
        c = RmpClient(self.cli_if, netns=self.cli.name, mac=mac)
        self.clients.append(c)
        return c

    def close(self):
        for c in self.clients:
            c.close()

    @property
    def trace(self):
        return self.trace_file.read_bytes()

    def daemon_pid(self):
        """Pid of a detached server: in its pid file by the time the command
        that started it has returned."""
        text = self.pidfile.read_text()
        assert text.endswith("\n") and text.strip().isdigit() and int(text) > 1, text
        return int(text)


def wait_ready(client, timeout=5.0):
    """Probe until the server answers: its capture device is set up."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        client.send(BOOT_REQ, struct.pack(">IHH", 0, PROBE_SESSION, 2) + bytes(21))
        r = client.recv(timeout=0.2, want=BOOT_REPL)
        if r is not None:
            client.server = r.src
            client.drain()
            return r
    raise AssertionError("the boot server never answered a probe")


def host_name():
    return socket.gethostname().split(".")[0][:13]


def wait_gone(pid, timeout=5.0):
    def gone():
        try:
            with open(f"/proc/{pid}/stat") as f:
                return f.read().split(") ")[1][0] == "Z"
        except FileNotFoundError:
            return True
    kitlib.wait_until(gone, timeout, what=f"process {pid} to exit")


def kill(pid, sig=signal.SIGTERM):
    assert pid > 1, "refusing to signal a process group"
    os.kill(pid, sig)
