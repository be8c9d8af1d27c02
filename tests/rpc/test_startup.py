"""Start-up shared by the RPC daemons: port-mapper registration and removal
in standalone mode, one request and no port mapper under a super-server."""
import os
import signal
import subprocess
import time

import pytest

import kitlib
from conftest import PROGRAMS, superserver_argv, wait_gone
from kitlib.superserver import Xinetd

ALL = sorted(PROGRAMS)


@pytest.mark.parametrize("program", ALL)
def test_standalone_registers_answers_and_unregisters(rpc_host, program):
    rpc_host.start_rpcbind()
    prog, versions = PROGRAMS[program]
    pid = rpc_host.start_standalone(program)
    for v in versions:
        r = rpc_host.run(["rpcinfo", "-u", "127.0.0.1", str(prog), str(v)])
        assert f"program {prog} version {v} ready and waiting" in r.stdout, r.stdout + r.stderr
    os.kill(pid, signal.SIGTERM)
    wait_gone(pid)
    left = {(p, v) for (p, v) in rpc_host.registrations() if p == prog}
    if program == "bulletind":
        # no handler: the default action ends it and the entries stay
        assert left == {(prog, 1)}
    else:
        assert left == set()
        assert not rpc_host.pid_file(program).exists()


def test_start_removes_stale_registrations(rpc_host):
    rpc_host.start_rpcbind()
    pid = rpc_host.start_standalone("bulletind")
    os.kill(pid, signal.SIGKILL)
    wait_gone(pid)
    stale = rpc_host.port_of(100008, 1)
    assert stale
    rpc_host.start_standalone("bulletind")
    assert rpc_host.port_of(100008, 1) not in (0, stale)


# Procedure 0 of each daemon's highest version.
@pytest.mark.parametrize("program", ALL)
def test_superserver_instance_answers_one_request_without_port_mapper(rpc_host, program):
    rpc_host.start_rpcbind()
    prog, versions = PROGRAMS[program]
    port = 7100 + ALL.index(program)
    p = rpc_host.sb.popen(superserver_argv(kitlib.binary(program), port), host=rpc_host.host,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        kitlib.daemon.wait_udp(rpc_host.host, port)
        first = rpc_host.wire("call", port, prog, versions[0], 0)
        assert first["accept"] == 0
        if program == "packetsinkd":
            # lives on for its lifetime, serving further requests
            assert rpc_host.wire("call", port, prog, 1, 0)["accept"] == 0
            assert p.poll() is None
        else:
            assert p.wait(timeout=10) == 0
            assert rpc_host.wire("call", port, prog, versions[0], 0, "--timeout", "0.3") is None
        assert not {r for r in rpc_host.registrations() if r[0] == prog}
        # one of many instances: it takes no instance lock
        assert not rpc_host.pid_file(program).exists()
    finally:
        if p.poll() is None:
            p.kill()
        p.wait()


def test_superserver_exit_follows_error_replies_too(rpc_host):
    port = 7120
    p = rpc_host.sb.popen(superserver_argv(kitlib.binary("loadinfod"), port), host=rpc_host.host)
    try:
        kitlib.daemon.wait_udp(rpc_host.host, port)
        r = rpc_host.wire("call", port, 100001, 4, 1)
        assert (r["accept"], r["low"], r["high"]) == (2, 1, 3)
        assert p.wait(timeout=10) == 0
    finally:
        if p.poll() is None:
            p.kill()
        p.wait()


def test_under_xinetd_each_request_gets_a_fresh_instance(rpc_host):
    kitlib.require_tool("xinetd")
    rpc_host.start_rpcbind()
    x = Xinetd(rpc_host.sb, host=rpc_host.host)
    port = 7130
    x.service("kit-rstat", port, server=kitlib.binary("loadinfod"), protocol="udp", wait=True)
    with x:
        for vers in (3, 2, 1):
            assert rpc_host.wire("call", port, 100001, vers, 0)["accept"] == 0
        r = rpc_host.wire("call", port, 100001, 3, 1)
        assert r["accept"] == 0 and len(r["body"]) == 26 * 8
        kitlib.wait_until(lambda: not rpc_host.pids_of(kitlib.binary("loadinfod")), timeout=10,
                          what="instances to exit")
        assert not {r for r in rpc_host.registrations() if r[0] == 100001}


@pytest.mark.parametrize("build,lifetime", [("packetsinkd-shortlife", 3), ("packetsinkd", 120)])
def test_packetsinkd_lifetime_is_total_not_per_request(rpc_host, build, lifetime):
    """A test build with a 3-second lifetime stands for the 120 seconds of
    the real one, which runs only with KIT_SLOW_TESTS=1."""
    if lifetime > 10 and os.environ.get("KIT_SLOW_TESTS") != "1":
        pytest.skip("takes two minutes; set KIT_SLOW_TESTS=1")
    path = kitlib.test_program(build) if lifetime < 10 else kitlib.binary(build)
    port = 7140
    p = rpc_host.sb.popen(superserver_argv(path, port), host=rpc_host.host)
    try:
        kitlib.daemon.wait_udp(rpc_host.host, port)
        started = time.monotonic()
        answered = 0
        while p.poll() is None and answered < 100 * lifetime:
            r = rpc_host.wire("call", port, 100012, 1, 0, "--timeout", "0.5")
            if r is not None:
                answered += 1
        assert p.wait(timeout=10) == 0
        assert 2 <= answered < 100 * lifetime
        assert lifetime - 1 <= time.monotonic() - started <= lifetime + 5
    finally:
        if p.poll() is None:
            p.kill()
        p.wait()


@pytest.mark.parametrize("args", [["-x"], ["-n", "extra"], ["n"]])
def test_bulletind_usage(args):
    r = subprocess.run([kitlib.binary("bulletind"), *args], capture_output=True, text=True,
                       stdin=subprocess.DEVNULL)
    assert r.returncode == 1
    assert r.stderr == "usage: bulletind [-n]\n"


def test_bulletind_dash_n_stays_in_the_foreground(rpc_host):
    rpc_host.start_rpcbind()
    d = rpc_host.sb.daemon([kitlib.binary("bulletind"), "-n"], host=rpc_host.host).start()
    try:
        kitlib.wait_until(lambda: (100008, 1) in rpc_host.registrations(), timeout=10,
                          what="bulletind registered")
        assert d.running()
        # the process we started is the server itself: it did not fork away
        assert rpc_host.pids_of(kitlib.binary("bulletind")) == [d.pid]
    finally:
        d.stop()


def test_packaged_xinetd_line_registers_and_serves_rup(rpc_host):
    """The super-server line shipped in packaging/: xinetd registers the
    program with the port mapper and starts an instance for the call."""
    kitlib.require_tool("xinetd")
    kitlib.require_tool("rup")
    rpc_host.start_rpcbind()
    line = (kitlib.SOURCE / "packaging" / "xinetd" / "loadinfod").read_text()
    line = line.replace("/usr/sbin/loadinfod", kitlib.binary("loadinfod"))
    conf = rpc_host.sb.scratch / "xinetd-rpc.conf"
    conf.write_text("defaults\n{\n\tinstances = UNLIMITED\n}\n" + line)
    x = rpc_host.sb.daemon(["xinetd", "-dontfork", "-f", str(conf), "-pidfile",
                            str(rpc_host.sb.scratch / "xinetd-rpc.pid")], host=rpc_host.host)
    with x:
        kitlib.wait_until(lambda: {(100001, v) for v in (1, 2, 3)} <= rpc_host.registrations(),
                          timeout=10, what="xinetd registering rstat")
        r = rpc_host.run(["rup", "127.0.0.1"])
        assert r.returncode == 0 and " up " in r.stdout, r.stdout + r.stderr
