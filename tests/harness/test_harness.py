"""Self-tests of the end-to-end harness: each helper does what the tests of
the programs rely on."""
import os
import socket
import sys

import pytest

import kitlib
from kitlib.daemon import Daemon, wait_tcp
from kitlib.superserver import Xinetd, run_on_stdin


def test_lab_hosts_reach_each_other_over_veth_and_switch(lab):
    a, b, c = lab.host("a"), lab.host("b"), lab.host("c")
    lab.link(a, b, "10.201.0.1/24", "10.201.0.2/24")
    sw = lab.switch("sw")
    lab.attach(sw, a, "10.201.1.1/24")
    lab.attach(sw, c, "10.201.1.3/24")
    assert a.run(["ping", "-c1", "-W2", "10.201.0.2"]).returncode == 0
    assert c.run(["ping", "-c1", "-W2", "10.201.1.1"]).returncode == 0
    # b is on another segment and has no route to c
    assert b.run(["ping", "-c1", "-W1", "10.201.1.3"]).returncode != 0
    names = [h.name for h in lab.hosts]
    lab.close()
    listed = os.popen("ip netns list").read()
    assert not any(n in listed for n in names)


def test_sandbox_binds_files_creates_missing_paths_and_leaves_host_alone(sandbox, tmp_path):
    sandbox.file("/etc/kit-harness-probe.conf", "hello\n")
    sandbox.file("/etc/kit-harness-second.conf", "second\n")  # same overlay on /etc
    jobs = sandbox.dir("/var/at/jobs")
    (jobs / "job1").write_text("x")
    r = sandbox.run(["sh", "-c", "cat /etc/kit-harness-probe.conf /etc/kit-harness-second.conf; ls /var/at/jobs; ls /dev/null /dev/pts >/dev/null && echo dev-ok"])
    assert r.returncode == 0, r.stderr
    assert r.stdout.split() == ["hello", "second", "job1", "dev-ok"]
    assert not os.path.exists("/etc/kit-harness-probe.conf")
    assert not os.path.exists("/var/at")


def test_sandbox_accounts_and_syslog_capture(sandbox):
    sandbox.add_group("kitgrp", 40123)
    sandbox.add_user("kituser", 40123, 40123, home="/tmp", password="secret")
    log = sandbox.syslog()
    r = sandbox.run(["sh", "-c", "id -u kituser; su -s /bin/sh kituser -c 'id -un'; logger -t kitprobe -i -p daemon.info hi there"])
    assert r.returncode == 0, r.stderr
    assert r.stdout.split() == ["40123", "kituser"]
    line = log.wait_for(r"hi there", ident="kitprobe")
    assert (line.facility, line.level) == ("daemon", "info")
    assert line.pid is not None
    assert "kituser" not in open("/etc/passwd").read()


def test_daemon_control_and_xinetd_services(sandbox, lab):
    h = lab.host("srv")
    report = kitlib.test_program("report_daemon")
    x = Xinetd(sandbox, host=h)
    x.service("kitecho", 7701, server=report, args=["echo-name", "-a", "b"], env={"KIT_PROBE": "p1"})
    x.service("kitechou", 7702, server=report, args=["u"], protocol="udp", wait=True)
    with x:
        out = h.run([sys.executable, "-c", "import socket;s=socket.create_connection(('127.0.0.1',7701),3);print(s.recv(100).decode(),end='')"])
        report = dict(l.split(":", 1) for l in out.stdout.split())
        assert (report["argv"], report["env"], report["fd0"]) == ("echo-name|-a|b", "p1", "stream"), out.stderr
        out = h.run([sys.executable, "-c", "import socket;s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM);s.settimeout(3);s.sendto(b'x',('127.0.0.1',7702));print(s.recv(100).decode(),end='')"])
        assert out.stdout.split()[0] == "argv:u", out.stderr


def test_run_on_stdin_hands_the_socket_over():
    a, b = socket.socketpair()
    p = run_on_stdin(["sh", "-c", "read l; echo got:$l"], b)
    b.close()
    a.sendall(b"ping\n")
    assert a.recv(100) == b"got:ping\n"
    assert p.wait(5) == 0


def test_daemon_stop_collects_status_and_output():
    d = Daemon(["sh", "-c", "echo ready >&2; trap 'exit 3' TERM; while :; do sleep 0.05; done"]).start()
    d.wait_output("ready")
    assert d.stop() == 3
    assert "ready" in d.stderr
