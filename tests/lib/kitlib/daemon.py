"""Daemon control: start a process, wait for it to be ready, stop it by pid."""
import os
import re
import signal
import subprocess
import threading
import time

import pytest

from . import wait_until


class Daemon:
    def __init__(self, argv, env=None, cwd=None, stdin=subprocess.DEVNULL, pass_fds=()):
        self.argv = list(argv)
        self.env = env
        self.cwd = cwd
        self.stdin = stdin
        self.pass_fds = pass_fds
        self.proc = None
        self._out = {"stdout": [], "stderr": []}
        self._threads = []

    def start(self):
        self.proc = subprocess.Popen(self.argv, env=self.env, cwd=self.cwd, stdin=self.stdin,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     pass_fds=self.pass_fds)
        for name in ("stdout", "stderr"):
            t = threading.Thread(target=self._drain, args=(name, getattr(self.proc, name)), daemon=True)
            t.start()
            self._threads.append(t)
        return self

    def _drain(self, name, stream):
        for chunk in iter(lambda: stream.read1(65536), b""):
            self._out[name].append(chunk)

    @property
    def pid(self):
        return self.proc.pid

    @property
    def stdout(self):
        return b"".join(self._out["stdout"]).decode("utf-8", "replace")

    @property
    def stderr(self):
        return b"".join(self._out["stderr"]).decode("utf-8", "replace")

    def running(self):
        return self.proc is not None and self.proc.poll() is None

    def wait_output(self, pattern, stream="stderr", timeout=5.0):
        rx = re.compile(pattern)
        return wait_until(lambda: rx.search(getattr(self, stream)), timeout,
                          what=f"{pattern!r} on {stream} of {self.argv[0]}")

    def wait(self, timeout=5.0):
        try:
            rc = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            pytest.fail(f"{self.argv} still running after {timeout}s")
        for t in self._threads:
            t.join(timeout=1)
        return rc

    def send_signal(self, sig):
        if self.running():
            os.kill(self.proc.pid, sig)

    def stop(self, sig=signal.SIGTERM, timeout=5.0):
        """Signal the process we started and wait; SIGKILL after the deadline."""
        if self.proc is None:
            return None
        if self.proc.poll() is None:
            os.kill(self.proc.pid, sig)
            try:
                self.proc.wait(timeout)
            except subprocess.TimeoutExpired:
                os.kill(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        for t in self._threads:
            t.join(timeout=1)
        return self.proc.returncode

    def __enter__(self):
        return self.start() if self.proc is None else self

    def __exit__(self, *exc):
        self.stop()


def _listening(host, port, proto):
    argv = ["ss", "-Hn", "-l" + ("t" if proto == "tcp" else "u"), f"sport = :{port}"]
    if host is not None:
        argv = host.prefix + argv
    out = subprocess.run(argv, capture_output=True, text=True).stdout
    return out.strip() != ""


def wait_tcp(host, port, timeout=5.0):
    """Until a TCP socket listens on port (in the lab host, or here if None)."""
    wait_until(lambda: _listening(host, port, "tcp"), timeout, what=f"tcp port {port}")


def wait_udp(host, port, timeout=5.0):
    wait_until(lambda: _listening(host, port, "udp"), timeout, what=f"udp port {port}")
