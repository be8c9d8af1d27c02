"""arpwarden's start as an administrator meets it: every failure before the
detach reaches standard error and the exit status, one guard per
interface, and the foreground mode of a service manager."""
import os
import re
import signal
import subprocess

import pytest

import kitlib
from guard_lab import ABSENT_IP, FAKE, Capture, wait_gone

NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]


def guards_in(host):
    """Pids of the arpwarden processes in the lab host's namespace."""
    pids = subprocess.run(["ip", "netns", "pids", host.name], capture_output=True, text=True).stdout.split()
    out = []
    for pid in pids:
        try:
            with open(f"/proc/{pid}/comm") as f:
                if f.read().strip() == "arpwarden":
                    out.append(int(pid))
        except OSError:
            pass
    return out


# Each case starts the guard as an administrator would, detached (no -d):
# the invoking process must see the failure, with its message on standard
# error and status 1. (prefix, options, interface or None for the lab's,
# message on standard error, line in the log or None)
START_FAILURES = {
    "missing pair file": ([], ["-f", "/etc/ethers.missing"], None,
                          "arpwarden: fopen(/etc/ethers.missing): No such file or directory",
                          "error fopen(/etc/ethers.missing): No such file or directory"),
    "pair file is a directory": ([], ["-f", "/etc"], None,
                                 "arpwarden: read(/etc): Is a directory", "error read(/etc): Is a directory"),
    "unreadable pair file": (["setpriv", "--bounding-set=-dac_override,-dac_read_search"], [], None,
                             "arpwarden: fopen(/etc/ethers): Permission denied",
                             "error fopen(/etc/ethers): Permission denied"),
    "no such interface": ([], [], "nosuch0", "arpwarden: pcap_open_live(): nosuch0: ", None),
    "no capture privilege": (["setpriv", "--bounding-set=-net_raw"], [], None,
                             " (capturing needs root with the CAP_NET_RAW capability)", None),
    "unprivileged user": (NOBODY, [], None, "error: must be run as root to init libnet\n", None),
    "log file": ([], ["-l", "/nonexistent/arpwarden.log"], None,
                 "fopen(/nonexistent/arpwarden.log): No such file or directory\n", None),
    "unknown account": ([], ["-s", "no-such-account"], None, "arpwarden: Invalid user no-such-account",
                        "error Invalid user no-such-account"),
    # Read as a number the text's digits would name nobody's account.
    "account id with junk": ([], ["-s", "65534x"], None, "arpwarden: Invalid user 65534x",
                             "error Invalid user 65534x"),
    "count not a number": ([], ["-n", "abc"], None, "arpwarden: -n abc: not a number\n", None),
    "history out of range": ([], ["-b", "70000"], None, "arpwarden: -b 70000: out of range (0 to 65536)\n", None),
    "negative spacing": ([], ["-t", "-1"], None, "arpwarden: -t -1: out of range (0 to 2147483647)\n", None),
}


@pytest.mark.parametrize("case", list(START_FAILURES))
def test_start_failure_reaches_the_terminal(gl, case):
    prefix, opts, iface, message, logged = START_FAILURES[case]
    if case == "unreadable pair file":
        gl.ethers.chmod(0o000)
    argv = gl.argv(*opts, foreground=False)
    if iface is not None:
        argv[-1] = iface
    r = gl.sb.run(prefix + argv, host=gl.g, timeout=10)
    assert r.returncode == 1, (r.stdout, r.stderr)
    assert message in r.stderr
    assert r.stdout == ""
    if logged is not None:
        assert logged in gl.log_lines()
    assert guards_in(gl.g) == []


def test_missing_pair_file_sends_no_frame(gl, tmp_path):
    # With only its own pair the guard would answer every host of the
    # segment with forged replies: it must not start at all.
    cap = Capture(gl.s, gl.ifs, tmp_path / "s.pcap")
    r = gl.sb.run(gl.argv("-f", "/etc/ethers.missing", foreground=False), host=gl.g, timeout=10)
    assert r.returncode == 1
    assert guards_in(gl.g) == []
    gl.poke(gl.s, ABSENT_IP)
    kitlib.wait_until(lambda: [f for f in cap.frames() if f[0] == 1 and f[6] == ABSENT_IP],
                      what="s asking for the absent host")
    cap.stop()
    assert [f for f in cap.frames() if FAKE in (f[2], f[3])] == []


@pytest.mark.parametrize("first", ["-d", "--foreground"])
@pytest.mark.parametrize("second", [[], ["--foreground"], ["-d"]], ids=["detached", "foreground", "debug"])
def test_second_instance_refuses_and_the_first_keeps_guarding(gl, first, second):
    d = gl.start(first, foreground=False)
    assert gl.pid_path.read_text() == f"{d.pid}\n"
    r = gl.sb.run(gl.argv(*second, foreground=False), host=gl.g, timeout=10)
    assert r.returncode == 1, r.stderr
    assert f"arpwarden: Already running, pid: {d.pid} " in r.stderr
    assert f"error Already running, pid: {d.pid} " in gl.log_lines()
    assert gl.pid_path.read_text() == f"{d.pid}\n"
    assert guards_in(gl.g) == [d.pid]

    # The first one still answers an unlisted host.
    gl.poke(gl.s, ABSENT_IP)
    gl.wait_neigh(gl.s, gl.ifs, ABSENT_IP, FAKE)
    assert d.stop() == 15
    assert not gl.pid_path.exists()


def test_lock_passes_to_the_detached_daemon(gl):
    d = gl.start(foreground=False)
    assert d.wait() == 0  # the parent, after writing its child's pid
    pid = int(gl.pid_path.read_text())
    assert guards_in(gl.g) == [pid] and pid != d.pid
    r = gl.sb.run(gl.argv(foreground=False), host=gl.g, timeout=10)
    assert r.returncode == 1
    assert f"arpwarden: Already running, pid: {pid} " in r.stderr
    os.kill(pid, signal.SIGTERM)
    wait_gone(pid)
    assert not gl.pid_path.exists()


def test_foreground_stays_attached_and_logs_as_detached(gl):
    d = gl.start("--foreground", "-v", foreground=False)
    assert d.running()
    assert gl.pid_path.read_text() == f"{d.pid}\n"  # no fork: this is the daemon
    start = len(gl.log().splitlines())
    d.send_signal(signal.SIGUSR1)
    gl.wait_log(r"Received/Dropped packets", timeout=1.0, after=start)
    assert d.stop() == 15
    assert not gl.pid_path.exists()
    assert (d.stdout, d.stderr) == ("", "")
    assert gl.log_lines()[-1] == f"notice Exit on reason 15 (pid: {d.pid}) "


def test_refused_pair_lines_are_logged_with_file_and_line(gl):
    gl.ethers.write_text(gl.ethers_text("junk\n00:11:22:33:44:55 10.66.0.0/33\n"))
    gl.start("-v")
    lines = gl.log_lines()
    assert "notice Incorrect MAC-IP pair: junk (/etc/ethers:6)" in lines
    assert "notice Wrong mask 33 (/etc/ethers:7)" in lines
    assert re.search(r" \(4 pairs\) ", gl.log())
