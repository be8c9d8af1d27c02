"""The control client on a real terminal (a pty): prompt, paging with
"--More--" and its keys, and the terminal modes on every way out."""
import fcntl
import os
import re
import select
import signal
import struct
import subprocess
import termios
import time

import pytest

ROUTE = "10.0.%d.0/24          via 192.0.2.1 on eth0 [static1 2026-01-01] * (200)"
MORE = "--More--\r"
ERASE = "        \r"


class Terminal:
    """tarnctl with a pty for standard input, output and error."""

    def __init__(self, tarnctl, daemon, rows=25, columns=80):
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        self.modes = termios.tcgetattr(self.slave)
        self.proc = subprocess.Popen([tarnctl, "-s", daemon.path], stdin=self.slave, stdout=self.slave,
                                     stderr=self.slave, start_new_session=True)
        self.out = ""

    def read_until(self, pattern, timeout=5.0):
        """Output so far, read until `pattern` (regex) matches the part after `self.mark`."""
        deadline = time.monotonic() + timeout
        while not re.search(pattern, self.out[self.mark:]):
            left = deadline - time.monotonic()
            assert left > 0, "no %r in %r" % (pattern, self.out[self.mark:])
            r, _, _ = select.select([self.master], [], [], left)
            if r:
                try:
                    chunk = os.read(self.master, 65536)
                except OSError:
                    chunk = b""
                assert chunk, "output ended before %r: %r" % (pattern, self.out[self.mark:])
                self.out += chunk.decode(errors="replace")
        return self.out[self.mark:]

    mark = 0

    def type(self, text):
        self.mark = len(self.out)
        os.write(self.master, text.encode())

    def current_modes(self):
        return termios.tcgetattr(self.slave)

    def raw(self):
        lflag = self.current_modes()[3]
        return not (lflag & termios.ICANON) and not (lflag & termios.ECHO)

    def wait(self, timeout=5):
        return self.proc.wait(timeout=timeout)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass


@pytest.fixture
def term(tarnctl, daemon):
    t = Terminal(tarnctl, daemon)
    t.read_until(r"tarn> $")
    yield t
    t.close()


def routes(first, last):
    """Route lines first..last (counted from 1), as printed; tty output ends lines with CR LF."""
    return "".join(ROUTE % (i - 1) + "\r\n" for i in range(first, last + 1))


def start_listing(term, count):
    term.type("show route lines %d\n" % count)
    out = term.read_until(re.escape(MORE))
    assert out == "show route lines %d\r\n" % count + routes(1, 23) + MORE
    assert term.raw()


def test_space_enter_q_and_other_keys_at_the_page_prompt(term, daemon):
    start_listing(term, 60)
    term.type("x\x1bZ\t")  # ignored: nothing more is printed
    term.type(" ")
    out = term.read_until(re.escape(MORE))
    assert out == ERASE + routes(24, 46) + MORE
    term.type("\r")
    assert term.read_until(re.escape(MORE)) == ERASE + routes(47, 47) + MORE
    term.type("\n")
    assert term.read_until(re.escape(MORE)) == ERASE + routes(48, 48) + MORE
    term.type("q")
    assert term.read_until(r"tarn> $") == ERASE + "tarn> "
    assert term.current_modes() == term.modes
    # The next command pages afresh, and a reply that fits is not stopped.
    term.type("show route lines 22\n")
    assert term.read_until(r"tarn> $") == "show route lines 22\r\n" + routes(1, 22) + "tarn> "
    term.type("quit\n")
    assert term.wait() == 0
    assert term.current_modes() == term.modes
    assert daemon.commands == ["show route lines 60", "show route lines 22"]


@pytest.mark.parametrize("how", ["SIGINT", "SIGTERM", "hangup"])
def test_modes_restored_when_ended_at_the_page_prompt(term, how):
    start_listing(term, 100)
    if how == "hangup":
        # No key can come any more: a clean end (a hung-up terminal has no
        # modes left to look at).
        os.close(term.master)
        term.master = os.open("/dev/null", os.O_RDONLY)
        assert term.wait() == 0
        return
    term.proc.send_signal(getattr(signal, how))
    assert term.wait() == 0
    assert term.current_modes() == term.modes


def test_end_of_input_and_interrupt_while_idle(tarnctl, daemon):
    t = Terminal(tarnctl, daemon)
    try:
        t.read_until(r"tarn> $")
        t.type("\x04")  # end of input at the prompt
        assert t.read_until(r"\n$") == "\r\n"
        assert t.wait() == 0
    finally:
        t.close()
    t = Terminal(tarnctl, daemon)
    try:
        t.read_until(r"tarn> $")
        t.proc.send_signal(signal.SIGINT)
        assert t.wait() == 0
        assert t.current_modes() == t.modes
    finally:
        t.close()


def test_terminal_size_sets_the_page(tarnctl, daemon):
    t = Terminal(tarnctl, daemon, rows=10, columns=40)
    try:
        t.read_until(r"tarn> $")
        t.type("show route lines 30\n")
        out = t.read_until(re.escape(MORE))
        # 72-character lines take two rows of 40 columns: 2 + 4 * 2 reaches 10.
        assert out == "show route lines 30\r\n" + routes(1, 4) + MORE
        t.type("q")
        t.read_until(r"tarn> $")
        t.type("quit\n")
        assert t.wait() == 0
    finally:
        t.close()
