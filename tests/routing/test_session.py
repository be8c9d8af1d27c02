"""The control client against the test daemon, with commands from a pipe or
the command line."""
import os
import re
import select
import subprocess
import time

import pytest

from ctl_daemon import route_lines

ROUTE = "10.0.%d.0/24          via 192.0.2.1 on eth0 [static1 2026-01-01] * (200)"
STATUS = ("TARN 2.0-test\nRouter ID is 192.0.2.1\n"
          "Current server time is 2026-01-01 12:00:00\nDaemon is up and running\n")
GREETING = "TARN test daemon ready.\n"


def run(tarnctl, daemon, args=(), stdin="", timeout=10):
    return subprocess.run([tarnctl, "-s", daemon.path, *args], input=stdin, capture_output=True,
                          text=True, timeout=timeout)


def test_piped_commands_show_prompt_command_and_reply(tarnctl, daemon):
    r = run(tarnctl, daemon, stdin="show status\nsh ro\n")
    assert r.returncode == 0, r.stderr
    routes = "".join(ROUTE % i + "\n" for i in range(3))
    assert r.stdout == (GREETING + "tarn> show status\n" + STATUS + "tarn> sh ro\n" + routes + "tarn> \n")
    assert daemon.commands == ["show status", "show route"]


def test_reply_codes_with_v(tarnctl, daemon):
    r = run(tarnctl, daemon, ["-v"], stdin="show status\nshow memory\n")
    assert r.returncode == 0, r.stderr
    assert r.stdout == ("0001 TARN test daemon ready.\n"
                        "tarn> show status\n1000-TARN 2.0-test\n1011-Router ID is 192.0.2.1\n"
                        "     Current server time is 2026-01-01 12:00:00\n0013 Daemon is up and running\n"
                        "tarn> show memory\n1018-TARN memory usage\n1018-Routing tables:    1234 kB\n"
                        "     Route attributes:  56 kB\n     0000 \n"
                        "tarn> \n")


def test_help_local_commands_and_refusals_send_nothing(tarnctl, daemon):
    stdin = ("?\nshow r ?\nhelp\nshow r\nshow\n" + "x" * 2046 + "\n" + "y" * 3000 + "\n"
             "\nquit\nshow status\n")
    r = run(tarnctl, daemon, stdin=stdin)
    assert r.returncode == 0, r.stderr
    out = r.stdout
    assert daemon.commands == []
    assert "tarn> ?\nadd roa ...   " in out
    assert out.count("\n") > 19
    assert "tarn> help\nPress `?' for context sensitive help.\n" in out
    assert ("tarn> show r\nAmbiguous command, possible expansions are:\nshow rip ...") in out
    assert "tarn> show\nNo such command. Press `?' for help.\n" in out
    # Both over-long lines are refused whole; the rest of the second is dropped.
    assert out.endswith("tarn> Input too long.\ntarn> Input too long.\ntarn> \ntarn> quit\n")


def test_one_shot_restricted(tarnctl, daemon):
    r = run(tarnctl, daemon, ["-r", "show", "status"])
    assert r.returncode == 0, r.stderr
    assert r.stdout == GREETING + "Access restricted\n" + STATUS
    assert daemon.commands == ["restrict", "show status"]


def test_one_shot_abbreviated_and_local_words_go_to_the_daemon(tarnctl, daemon):
    r = run(tarnctl, daemon, ["sh", "ro", "for", "10.0.0.1", "lines", "2"])
    assert r.returncode == 0 and "tarn>" not in r.stdout
    r = run(tarnctl, daemon, ["exit"])
    assert r.returncode == 0 and r.stdout == GREETING + "Received: exit\n"
    assert daemon.commands == ["show route for 10.0.0.1 lines 2", "exit"]


def test_one_shot_unknown_or_ambiguous_command(tarnctl, daemon):
    r = run(tarnctl, daemon, ["show"])
    assert (r.returncode, r.stdout) == (1, GREETING + "No such command. Press `?' for help.\n")
    r = run(tarnctl, daemon, ["e"])
    assert r.returncode == 1
    assert r.stdout.startswith(GREETING + "Ambiguous command, possible expansions are:\necho ...")
    assert len(r.stdout.splitlines()) == 6
    assert daemon.commands == []


@pytest.mark.parametrize("code, status", [
    ("0000", 0), ("0019", 0), ("7999", 0), ("8000", 1), ("8003", 1), ("9001", 1), ("9999", 1),
])
def test_one_shot_exit_status_follows_the_reply_code(tarnctl, daemon, code, status):
    r = run(tarnctl, daemon, ["eval", "code", code])
    text = "" if code == "0000" else "Reply code %s\n" % code
    assert (r.returncode, r.stdout, r.stderr) == (status, GREETING + "before the code\n" + text, "")
    # The same reply in a session is no failure of the client.
    r = run(tarnctl, daemon, stdin="eval code %s\n" % code)
    assert r.returncode == 0, r.stderr


def test_help_and_version_before_the_command_only(tarnctl, daemon):
    for args in (["--help"], ["-v", "--help"], ["-s", daemon.path, "--help", "show"]):
        r = subprocess.run([tarnctl, *args], capture_output=True, text=True, timeout=10)
        assert r.returncode == 0 and r.stderr == "", (args, r.stderr)
        assert r.stdout.startswith("Usage: tarnctl [-s <control-socket>] [-v] [-r] [-l]\n    -s ")
        assert "--version" in r.stdout
    r = subprocess.run([tarnctl, "--version"], capture_output=True, text=True, timeout=10)
    assert r.returncode == 0 and re.fullmatch(r"tarnctl \(netkit\) \S+\n", r.stdout), r.stdout
    r = subprocess.run([tarnctl, "--socket", daemon.path], capture_output=True, text=True, timeout=10)
    assert (r.returncode, r.stdout) == (1, "")
    assert r.stderr.startswith("tarnctl: unknown option '--socket'\nUsage: tarnctl")
    assert daemon.commands == []
    # After the first word of the command, every word is the daemon's.
    r = run(tarnctl, daemon, ["eval", "--help", "--version"])
    assert (r.returncode, r.stdout) == (0, GREETING + "Received: eval --help --version\n")
    assert daemon.commands == ["eval --help --version"]


def test_closed_connection_fails(tarnctl, daemon):
    r = run(tarnctl, daemon, stdin="eval close\n")
    assert r.returncode == 1
    assert r.stderr == "Connection closed by server\n"
    assert r.stdout == GREETING + "tarn> eval close\n"


def test_connect_failures_and_usage(tarnctl, short_dir):
    missing = str(short_dir / "none.ctl")
    r = subprocess.run([tarnctl, "-s", missing, "show", "status"], capture_output=True, text=True, timeout=10)
    assert (r.returncode, r.stderr) == (
        1, "Unable to connect to server control socket (%s): No such file or directory\n" % missing)
    for length, message in ((104, "server_connect: path too long\n"),
                            (103, "Unable to connect to server control socket")):
        path = "/tmp/" + "p" * (length - 5)
        r = subprocess.run([tarnctl, "-s", path], capture_output=True, text=True, timeout=10)
        assert r.returncode == 1 and r.stderr.startswith(message), (length, r.stderr)
    r = subprocess.run([tarnctl, "-x"], capture_output=True, text=True, timeout=10)
    assert r.returncode == 1
    assert r.stderr.endswith("Usage: %s [-s <control-socket>] [-v] [-r] [-l]\n" % tarnctl)


def test_l_takes_the_socket_from_the_working_directory(tarnctl, daemon, short_dir):
    r = subprocess.run([tarnctl, "-l", "show", "status"], cwd=short_dir, capture_output=True, text=True,
                       timeout=10)
    assert r.returncode == 0 and r.stdout == GREETING + STATUS


def test_overlong_and_long_replies(tarnctl, daemon):
    r = run(tarnctl, daemon, stdin="eval long 5000\nshow route lines 20000\n")
    assert r.returncode == 0, r.stderr
    body = "".join(chr(ord("a") + i % 26) for i in range(4995))
    long_line = "??? <?<too-long>" + ("1007-" + body)[4096:] + ">\n"
    assert ("tarn> eval long 5000\n" + long_line + "tarn> show route lines 20000\n") in r.stdout
    expected = route_lines(20000).decode()
    printed = "".join(line[5:] + "\n" for line in expected.splitlines() if not line.startswith("0000"))
    assert r.stdout.endswith("tarn> show route lines 20000\n" + printed + "tarn> \n")


def read_until(stream, pattern, timeout=5.0):
    """Output of the client's stdout until `pattern` matches (regex)."""
    fd = stream.fileno()
    got = b""
    deadline = time.monotonic() + timeout
    while not re.search(pattern, got.decode(errors="replace")):
        left = deadline - time.monotonic()
        assert left > 0, "no %r in %r" % (pattern, got)
        r, _, _ = select.select([fd], [], [], left)
        if r:
            chunk = os.read(fd, 65536)
            assert chunk, "output ended before %r: %r" % (pattern, got)
            got += chunk
    return got.decode()


def test_buffered_lines_and_async_messages_while_the_pipe_stays_open(tarnctl, daemon):
    p = subprocess.Popen([tarnctl, "-s", daemon.path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE)
    try:
        # Two commands in one write: the second must not wait for more input.
        p.stdin.write(b"show status\neval async 2\n")
        p.stdin.flush()
        out = read_until(p.stdout, r">>> neighbor 2 up\ntarn> $")
        assert out.startswith(GREETING + "tarn> show status\n" + STATUS + "tarn> eval async 2\ntarn> ")
        assert re.search(r"tarn> >>> neighbor 1 up\n(tarn> )?>>> neighbor 2 up\ntarn> $", out)
        p.stdin.close()
        assert p.wait(timeout=5) == 0
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()
