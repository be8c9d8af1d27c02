"""Syslog capture: a test-owned Unix datagram socket that the sandbox binds
over /dev/log, and the parsed lines it received."""
import os
import re
import socket
import threading
import time

import pytest

FACILITIES = ["kern", "user", "mail", "daemon", "auth", "syslog", "lpr", "news",
              "uucp", "cron", "authpriv", "ftp", "ntp", "security", "console", "solaris-cron",
              "local0", "local1", "local2", "local3", "local4", "local5", "local6", "local7"]
LEVELS = ["emerg", "alert", "crit", "err", "warning", "notice", "info", "debug"]

_LINE = re.compile(r"^<(\d{1,3})>(?:\w{3} [ \d]\d \d\d:\d\d:\d\d )?(?:([^\s\[:]+)(?:\[(\d+)\])?: )?(.*)$", re.S)


class SyslogLine:
    def __init__(self, raw):
        self.raw = raw
        m = _LINE.match(raw)
        if not m:
            self.facility = self.level = self.ident = None
            self.pid = None
            self.text = raw
            return
        pri = int(m.group(1))
        self.facility = FACILITIES[pri >> 3] if (pri >> 3) < len(FACILITIES) else str(pri >> 3)
        self.level = LEVELS[pri & 7]
        self.ident = m.group(2)
        self.pid = int(m.group(3)) if m.group(3) else None
        self.text = m.group(4).rstrip("\n")

    def __repr__(self):
        return f"<{self.facility}.{self.level} {self.ident}[{self.pid}]: {self.text!r}>"


class SyslogCapture:
    def __init__(self, path):
        self.path = path
        self._lines = []
        self._cond = threading.Condition()
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.sock.bind(path)
        os.chmod(path, 0o666)
        self.sock.settimeout(0.2)
        self._stop = False
        self._thread = threading.Thread(target=self._reader, daemon=True)
        self._thread.start()

    def _reader(self):
        while not self._stop:
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                continue
            except OSError:
                return
            line = SyslogLine(data.decode("utf-8", "replace"))
            with self._cond:
                self._lines.append(line)
                self._cond.notify_all()

    def lines(self, ident=None):
        with self._cond:
            return [l for l in self._lines if ident is None or l.ident == ident]

    def wait_for(self, pattern, ident=None, timeout=5.0):
        """The first line whose text matches pattern (a regex), or fail."""
        rx = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for l in self._lines:
                    if (ident is None or l.ident == ident) and rx.search(l.text):
                        return l
                left = deadline - time.monotonic()
                if left <= 0:
                    pytest.fail(f"no syslog line matching {pattern!r} within {timeout}s; got {self._lines!r}")
                self._cond.wait(left)

    def close(self):
        self._stop = True
        self.sock.close()
        self._thread.join(timeout=1)
