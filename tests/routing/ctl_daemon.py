#!/usr/bin/python3
"""A stand-in for the routing daemon's control socket, for tests, the
benchmark and the demonstration.

It listens on a Unix stream socket, greets each client with a complete
reply, and answers every command line with coded reply lines. A few
commands make it misbehave on purpose:

    show status                     a short multi-line reply
    show route [...] [lines N]      N route lines (default 3), then "0000 "
    show memory                     coded lines with continuation lines
    eval long N                     one reply line of N bytes
    eval async N                    the reply, then N "+" lines a moment later
    eval close                      closes the connection without a reply
    eval code NNNN                  a table line, then a last line with code NNNN
    restrict                        "0016 Access restricted"
    down                            a last line, then the connection is closed
    anything else                   "0019 Received: <command>"

Run as a script:  ctl_daemon.py --socket PATH [--log FILE] [--raw COMMAND]
With --raw, every connection is sent the greeting and the reply to COMMAND
at once and then closed, so that a plain reader (cat) can take the same
bytes the client would.
"""
import argparse
import os
import signal
import socket
import sys
import threading
import time

GREETING = b"0001 TARN test daemon ready.\n"
ROUTE_LINE = b"1007-10.%d.%d.0/24          via 192.0.2.1 on eth0 [static1 2026-01-01] * (200)\n"


def route_lines(count):
    """The bytes of a route listing of `count` lines and its last line."""
    lines = [ROUTE_LINE % ((i >> 8) & 255, i & 255) for i in range(count)]
    return b"".join(lines) + b"0000 \n"


class CtlDaemon:
    """The daemon on `path`; `commands` collects every command line received."""

    def __init__(self, path, greeting=GREETING, log=None, raw_command=None, async_delay=0.2):
        self.path = str(path)
        self.greeting = greeting
        self.log = log
        self.raw_command = raw_command
        self.async_delay = async_delay
        self.commands = []
        self._lock = threading.Lock()
        self._listener = None
        self._threads = []
        self._connections = []
        self._stopping = False
        self._cache = {}

    # -- life cycle --------------------------------------------------------
    def start(self):
        if os.path.exists(self.path):
            os.unlink(self.path)
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.bind(self.path)
        s.listen(16)
        self._listener = s
        t = threading.Thread(target=self._accept_loop, daemon=True)
        t.start()
        self._threads.append(t)
        return self

    def stop(self):
        self._stopping = True
        if self._listener is not None:
            try:
                self._listener.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            self._listener.close()
        with self._lock:
            for c in self._connections:
                try:
                    c.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
        for t in self._threads:
            t.join(timeout=5)
        try:
            os.unlink(self.path)
        except OSError:
            pass

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def wait_commands(self, count, timeout=5.0):
        """The commands received, once there are at least `count` of them."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self._lock:
                if len(self.commands) >= count:
                    return list(self.commands)
            time.sleep(0.01)
        raise AssertionError("daemon got %d commands, wanted %d" % (len(self.commands), count))

    # -- serving -----------------------------------------------------------
    def _accept_loop(self):
        while not self._stopping:
            try:
                conn, _ = self._listener.accept()
            except OSError:
                return
            with self._lock:
                self._connections.append(conn)
            t = threading.Thread(target=self._serve, args=(conn,), daemon=True)
            t.start()
            self._threads.append(t)

    def _serve(self, conn):
        try:
            if self.raw_command is not None:
                conn.sendall(self.greeting + self.reply(self.raw_command)[0])
                return
            conn.sendall(self.greeting)
            pending = b""
            while True:
                data = conn.recv(65536)
                if not data:
                    return
                pending += data
                while b"\n" in pending:
                    line, pending = pending.split(b"\n", 1)
                    command = line.decode("utf-8", "replace")
                    with self._lock:
                        self.commands.append(command)
                    if self.log:
                        with open(self.log, "a") as f:
                            f.write(command + "\n")
                    reply, after = self.reply(command)
                    if reply is None:
                        return
                    conn.sendall(reply)
                    if after:
                        time.sleep(self.async_delay)
                        conn.sendall(after)
                    if command == "down":
                        return
        except OSError:
            pass
        finally:
            conn.close()

    def reply(self, command):
        """(reply bytes, "+" lines to send a moment later); None to hang up."""
        words = command.split()
        if command == "restrict":
            return b"0016 Access restricted\n", b""
        if command == "show status":
            return (b"1000-TARN 2.0-test\n1011-Router ID is 192.0.2.1\n"
                    b" Current server time is 2026-01-01 12:00:00\n"
                    b"0013 Daemon is up and running\n"), b""
        if words[:2] == ["show", "route"]:
            count = 3
            if "lines" in words[2:]:
                at = words.index("lines", 2)
                count = int(words[at + 1]) if at + 1 < len(words) else 3
            if count not in self._cache:
                self._cache[count] = route_lines(count)
            return self._cache[count], b""
        if command == "show memory":
            return (b"1018-TARN memory usage\n1018-Routing tables:    1234 kB\n"
                    b" Route attributes:  56 kB\n 0000 \n0000 \n"), b""
        if words[:2] == ["eval", "long"]:
            n = int(words[2])
            body = b"1007-" + bytes(ord("a") + i % 26 for i in range(n - 5))
            return body + b"\n0000 \n", b""
        if words[:2] == ["eval", "async"]:
            n = int(words[2])
            lines = b"".join(b"+neighbor %d up\n" % (i + 1) for i in range(n))
            return b"0000 \n", lines
        if command == "eval close":
            return None, b""
        if words[:2] == ["eval", "code"] and len(words) == 3:
            return ("1007-before the code\n%s Reply code %s\n" % (words[2], words[2])).encode(), b""
        if command == "down":
            return b"0008 Shutdown ordered\n", b""
        return ("0019 Received: %s\n" % command).encode(), b""


def main():
    p = argparse.ArgumentParser(description="control-socket stand-in for the routing daemon")
    p.add_argument("--socket", required=True)
    p.add_argument("--log")
    p.add_argument("--raw", metavar="COMMAND")
    args = p.parse_args()
    d = CtlDaemon(args.socket, log=args.log, raw_command=args.raw).start()
    done = threading.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        signal.signal(sig, lambda *_: done.set())
    print("ready", flush=True)
    while not done.wait(0.5):
        pass
    d.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
