"""hostcfgrelay as an administrator runs it: --help and --version, one
instance, start-up failures on standard error with status 1, and
--foreground."""
import os
import re
import signal
import subprocess

import pytest

import kitlib
from kitlib.daemon import Daemon, wait_udp
from relay_lab import PY, YIADDR

NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
# Runs the relay as `relay ... && echo ok` does: "ok" only if it started.
AND_OK = ["/bin/sh", "-c", '"$@" && echo ok', "sh"]
LOCKED = "hostcfgrelay: error(3):  already running as process {pid} (/run/hostcfgrelay.pid is locked)\n"


def start_detached(rl, tmp_path, *args):
    """A detached standalone relay; its pid, from its pid file.  The daemon
    keeps the descriptors it was given: its output goes to a file, and only
    the parent is waited for."""
    with open(tmp_path / "detached.out", "w+") as out:
        p = rl.sb.popen([kitlib.binary("hostcfgrelay"), *args, "10.61.2.2"], host=rl.r,
                        stdout=out, stderr=out, stdin=subprocess.DEVNULL)
        assert p.wait(timeout=10) == 0
    assert (tmp_path / "detached.out").read_text() == ""
    pid = rl.pid_in_file()
    assert rl.relay_pids(rl.r) == [pid]
    return pid


def test_long_options_answer_before_anything_else(rl, tmp_path):
    relay = kitlib.binary("hostcfgrelay")
    pid = start_detached(rl, tmp_path)
    try:
        usage = (r"usage:  hostcfgrelay \[-d level\] \[-i\] \[-s\] \[-t timeout\] server\n"
                 r"(\t -\w.*\n){6}    --foreground .*\n    --help .*\n    --version .*\n")
        for args, status, out, err in [
                (["--help"], 0, usage, ""),
                # recognised wherever they stand: nothing is started or bound
                (["-s", "-d", "3", "10.61.2.2", "--help"], 0, usage, ""),
                (["--version"], 0, r"hostcfgrelay \(netkit\) \d+\.\d+(\.\d+)?\n", ""),
                (["--no-such-option", "10.61.2.2"], 1, "",
                 r"hostcfgrelay: unknown option '--no-such-option'\n" + usage),
        ]:
            r = rl.sb.run([relay, *args], host=rl.r, timeout=10)
            assert r.returncode == status, (args, r.stderr)
            assert re.fullmatch(out, r.stdout) and re.fullmatch(err, r.stderr), (args, r.stdout, r.stderr)
        # the running relay was left alone
        assert rl.relay_pids(rl.r) == [pid] and rl.pid_in_file() == pid
    finally:
        rl.end_relays(rl.r)


def test_second_instance_refuses_and_the_first_keeps_serving(rl, tmp_path):
    relay = kitlib.binary("hostcfgrelay")
    pid = start_detached(rl, tmp_path, "-w", "0")
    try:
        for args in ([], ["--foreground"], ["-d", "3"]):
            r = rl.sb.run(AND_OK + [relay, *args, "10.61.2.2"], host=rl.r, timeout=10)
            assert (r.returncode, r.stdout) == (1, ""), (args, r)
            assert r.stderr == LOCKED.format(pid=pid), (args, r.stderr)
        assert rl.relay_pids(rl.r) == [pid] and rl.pid_in_file() == pid
        assert f"fixed-address {YIADDR};" in rl.dhclient_binds(tmp_path)
    finally:
        rl.end_relays(rl.r)
    assert not rl.pid_file.exists()


@pytest.fixture
def port_67_taken(rl):
    holder = Daemon(rl.r.prefix + [PY, "-c", "import socket, time\n"
                                   "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                                   "s.bind(('0.0.0.0', 67))\nprint('ready', flush=True)\ntime.sleep(60)\n"])
    holder.start().wait_output("ready", stream="stdout")
    yield
    holder.stop()


@pytest.fixture
def open_run_dir(rl):
    """/run writable by anyone, so that what stops an unprivileged relay is
    its bind."""
    os.chmod(rl.run_dir, 0o1777)
    yield
    os.chmod(rl.run_dir, 0o755)


BIND_TAKEN = "hostcfgrelay: error(3):  bind: Address already in use (port 67)\n"
BIND_DENIED = ("hostcfgrelay: error(3):  bind: Permission denied "
               "(port 67 needs root or the CAP_NET_BIND_SERVICE capability)\n")
LOCK_DENIED = ("hostcfgrelay: error(3):  can't lock /run/hostcfgrelay.pid: "
               "Permission denied (it needs root)\n")


@pytest.mark.parametrize("fixture, user, args, err", [
    ("port_67_taken", [], [], BIND_TAKEN),
    ("port_67_taken", [], ["--foreground"], BIND_TAKEN),
    ("port_67_taken", [], ["-d", "3"], BIND_TAKEN),          # logged once, not twice
    ("open_run_dir", NOBODY, [], BIND_DENIED),
    (None, NOBODY, [], LOCK_DENIED),
], ids=["taken-port", "taken-port-foreground", "taken-port-debug", "unprivileged-bind",
        "unprivileged-pid-file"])
def test_start_up_failures_reach_the_terminal(rl, request, fixture, user, args, err):
    if fixture:
        request.getfixturevalue(fixture)
    r = rl.sb.run(AND_OK + user + [kitlib.binary("hostcfgrelay"), *args, "10.61.2.2"], host=rl.r,
                  timeout=10)
    assert (r.returncode, r.stdout, r.stderr) == (1, "", err), r
    assert rl.relay_pids(rl.r) == []
    assert not rl.pid_file.exists()


def test_foreground_logs_as_detached_and_sigterm_ends_it_at_once(rl):
    d = rl.sb.daemon([kitlib.binary("hostcfgrelay"), "--foreground", "10.61.2.2"], host=rl.r).start()
    try:
        wait_udp(rl.r, 67)
        assert rl.relay_pids(rl.r) == [d.pid] and rl.pid_in_file() == d.pid
        rl.broadcast(xid=0x501, hops=4)     # over the hop limit: a notice at debug level 3
        rl.broadcast(xid=0x502)
        assert rl.seen_by_server(0x502)["giaddr"] == "10.61.2.1"
        assert rl.seen_by_client(0x502)["dst_ip"] == YIADDR
        # on a quiet network the stop is not held up by a wait
        d.send_signal(signal.SIGTERM)
        assert d.wait(timeout=2) == 0
    finally:
        d.stop()
        rl.end_relays(rl.r)
    assert (d.stdout, d.stderr) == ("", "")
    assert not rl.pid_file.exists()
