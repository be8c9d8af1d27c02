"""Sandbox: a private mount namespace per command, with test files bound over
fixed system paths and test copies of the account files."""
import json
import os
import shutil
import subprocess
import tempfile
from pathlib import Path

from .daemon import Daemon
from .syslog import SyslogCapture

ENTER = str(Path(__file__).with_name("enter_sandbox.py"))
ACCOUNT_FILES = ("/etc/passwd", "/etc/group", "/etc/shadow")


class Sandbox:
    def __init__(self, scratch=None):
        self._own_scratch = scratch is None
        self.scratch = Path(scratch or tempfile.mkdtemp(prefix="kit-sb-"))
        self.scratch.mkdir(parents=True, exist_ok=True)
        os.chmod(self.scratch, 0o755)
        self.mounts = []   # (src, dst), applied in order
        self._accounts = None
        self._syslog = None
        self._nfiles = 0

    # -- what the sandbox holds

    def bind(self, dst, src):
        """Bind the test-owned file or directory src over dst."""
        self.mounts = [(s, d) for (s, d) in self.mounts if d != dst]
        self.mounts.append((str(src), dst))

    def file(self, dst, text="", mode=0o644):
        """Write a test file and bind it over dst; returns its host path."""
        self._nfiles += 1
        path = self.scratch / "files" / f"{self._nfiles}-{os.path.basename(dst) or 'file'}"
        path.parent.mkdir(parents=True, exist_ok=True)
        if isinstance(text, bytes):
            path.write_bytes(text)
        else:
            path.write_text(text)
        os.chmod(path, mode)
        self.bind(dst, path)
        return path

    def dir(self, dst, mode=0o755):
        """A fresh empty test directory bound over dst; returns its host path."""
        self._nfiles += 1
        path = self.scratch / "dirs" / f"{self._nfiles}-{os.path.basename(dst.rstrip('/'))}"
        path.mkdir(parents=True)
        os.chmod(path, mode)
        self.bind(dst, path)
        return path

    def _account_copies(self):
        if self._accounts is None:
            self._accounts = {}
            for f in ACCOUNT_FILES:
                copy = self.scratch / "accounts" / os.path.basename(f)
                copy.parent.mkdir(exist_ok=True)
                shutil.copyfile(f, copy)
                os.chmod(copy, 0o640 if f.endswith("shadow") else 0o644)
                self._accounts[f] = copy
                self.bind(f, copy)
        return self._accounts

    def add_group(self, name, gid, members=()):
        acc = self._account_copies()
        with open(acc["/etc/group"], "a") as f:
            f.write(f"{name}:x:{gid}:{','.join(members)}\n")

    def add_user(self, name, uid, gid, home="/nonexistent", shell="/bin/sh", password=None,
                 gecos="", expired=False):
        """Add an account; password None locks it. expired marks the password expired."""
        acc = self._account_copies()
        with open(acc["/etc/passwd"], "a") as f:
            f.write(f"{name}:x:{uid}:{gid}:{gecos}:{home}:{shell}\n")
        hashed = "!" if password is None else subprocess.run(
            ["openssl", "passwd", "-6", "-stdin"], input=password, capture_output=True,
            text=True, check=True).stdout.strip()
        lastchg = "0" if expired else "19000"
        with open(acc["/etc/shadow"], "a") as f:
            f.write(f"{name}:{hashed}:{lastchg}:0:99999:7:::\n")

    def syslog(self):
        """Capture syslog: a socket of ours bound over /dev/log."""
        if self._syslog is None:
            path = self.scratch / "log.sock"
            self._syslog = SyslogCapture(str(path))
            self.bind("/dev/log", path)
        return self._syslog

    # -- running commands inside

    def wrap(self, argv, host=None):
        self._nfiles += 1
        spec = self.scratch / f"spec-{self._nfiles}.json"
        spec.write_text(json.dumps({
            # overlay layers of their own: commands of one sandbox may run at once
            "scratch": str(self.scratch / "mnt" / str(self._nfiles)),
            "mounts": [{"src": s, "dst": d} for (s, d) in self.mounts],
        }))
        prefix = list(host.prefix) if host is not None else []
        return prefix + ["unshare", "-m", "--propagation", "private",
                         "/usr/bin/python3", ENTER, str(spec), "--", *map(str, argv)]

    def run(self, argv, host=None, check=False, text=True, capture_output=True, **kw):
        return subprocess.run(self.wrap(argv, host), check=check, text=text,
                              capture_output=capture_output, **kw)

    def popen(self, argv, host=None, **kw):
        return subprocess.Popen(self.wrap(argv, host), **kw)

    def daemon(self, argv, host=None, **kw):
        return Daemon(self.wrap(argv, host), **kw)

    def close(self):
        if self._syslog is not None:
            self._syslog.close()
        if self._own_scratch:
            shutil.rmtree(self.scratch, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
