"""Configuration, boot-any mode, interface choice, signals and start-up
failures of the boot server."""
import os
import signal
import stat
import time

import kitlib
import pytest

from rig import CONFIG, kill, wait_gone, wait_ready


def probe_until_logged(rig, client, pattern, timeout=5.0):
    """Send probes until the server logs pattern (it may still be starting)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        client.send(1, bytes(4) + b"\xff\xff\x00\x02" + bytes(21))
        if any(l.ident == "rmploader" and pattern in l.text for l in rig.log.lines()):
            return
        time.sleep(0.1)
    pytest.fail(f"no {pattern!r} logged: {rig.log.lines()}")


def test_clients_absent_from_the_configuration_get_nothing(rig):
    rig.boot_file("SYSBOOT", b"x" * 100)
    rig.config("08:00:09:01:02:03 SYSBOOT\n"
               f"{rig.cli_mac} nosuch, other\n"          # only unknown names: no entry
               "8:0:9:a:b:c:d SYSBOOT\n")
    with rig.daemon():
        c = rig.client()
        probe_until_logged(rig, c, f"{c.mac.hex(':')}: boot packet ignored")
        assert c.recv(timeout=0.5) is None
        assert c.boot("SYSBOOT") is None
        line = rig.log.wait_for(r"boot packet ignored")
        assert line.level == "info"
        rig.log.wait_for(r"ParseConfig: line 3: can't parse <8:0:9:a:b:c:d>")
        # The configured client, by its one-digit-group address, is served.
        known = rig.client(mac="8:0:9:1:2:3")
        assert wait_ready(known).code == 0
        assert known.file_names() == ["SYSBOOT"]


def test_boot_any_needs_no_configuration_and_chooses_the_interface(rig):
    # Rename the server's interface so that its unit number is 3.
    rig.srv.ip("link", "set", rig.srv_if, "down")
    rig.srv.ip("link", "set", rig.srv_if, "name", "eth3")
    rig.srv.ip("link", "set", "eth3", "up")
    rig.srv.ip("link", "add", "eth1", "type", "veth", "peer", "name", "eth2")   # smaller numbers, but down
    rig.srv_if = "eth3"
    for i in range(11):
        rig.boot_file(f"IMG{i:02d}", bytes([i]) * 3000)
    with rig.daemon("-a", "/nonexistent/config", intf=False):
        rig.log.wait_for(r"^restarted \(eth3\)$")
        rig.log.wait_for(r"^GetBootFiles: too many boot files \(IMG\d\d ignored\)$")
        for mac in ("02:11:22:33:44:55", "02:66:77:88:99:aa"):
            c = rig.client(mac=mac)
            wait_ready(c)
            names = c.file_names()
            assert len(names) == 10
            data = c.fetch(names[4])
            assert data == bytes([int(names[4][3:])]) * 3000


def test_second_boot_request_drops_the_old_connection(rig):
    rig.boot_file("SYSBOOT", bytes(range(256)) * 20)
    rig.config(f"{rig.cli_mac}\n")
    with rig.daemon():
        c = rig.client()
        wait_ready(c)
        first = c.boot("SYSBOOT").session
        assert c.read(0, first, 10).code == 0
        second = c.boot("SYSBOOT").session
        assert second != first
        rig.log.wait_for(r": dropping existing connection$")
        assert c.read(0, first, 10).code == 25
        assert c.read(256, second, 10).data == bytes(range(10))
        c.done(first)
        rig.log.wait_for(r"^BootDone: bad session id \(")
        c.done(second)
        rig.log.wait_for(r": boot complete$")
        assert c.read(0, second, 10).code == 3
        rig.log.wait_for(r"^SendReadRepl: no active connection \(")


def test_sighup_rereads_files_and_configuration(rig):
    rig.boot_file("SYSBOOT", b"one")
    rig.config(f"{rig.cli_mac} SYSBOOT\n")
    with rig.daemon() as d:
        c = rig.client()
        wait_ready(c)
        session = c.boot("SYSBOOT").session
        rig.boot_file("SYSNEW", b"two")
        rig.config(f"{rig.cli_mac} SYSNEW,SYSBOOT\n")
        d.send_signal(signal.SIGHUP)
        rig.log.wait_for(r"^reconfiguring boot server$")
        assert c.file_names() == ["SYSNEW", "SYSBOOT"]
        assert c.read(0, session).code == 3, "connections are dropped"
        assert c.fetch("SYSNEW") == b"two"
        # A configuration that has gone is fatal.
        rig.conf.write_text("")
        rig.conf.chmod(0)
        (rig.bootdir / "SYSNEW").unlink()
        (rig.bootdir / "SYSBOOT").unlink()
        d.send_signal(signal.SIGHUP)
        assert d.wait() == 1
    rig.log.wait_for(r"^GetBootFiles: no boot files \(/usr/mdec/rmploader\)$")
    rig.log.wait_for(r"^going down with fatal error$")


def test_trace_file_switched_by_sigusr1_and_sigusr2(rig):
    rig.boot_file("SYSBOOT", b"z" * 2000)
    rig.config(f"{rig.cli_mac}\n")
    assert rig.daemon(foreground=False).start().wait() == 0
    pid = rig.daemon_pid()
    c = rig.client()
    wait_ready(c)
    assert rig.trace == b""
    kill(pid, signal.SIGUSR1)
    session = c.boot("SYSBOOT").session
    kitlib.wait_until(lambda: b"\tBoot Reply:\n" in rig.trace, what=f"boot reply traced {rig.log.lines()}")
    kill(pid, signal.SIGUSR1)          # already open: not emptied
    assert c.read(0, session, 100).code == 0
    kitlib.wait_until(lambda: b"NoOfBytesSent: 100\n" in rig.trace, what="read reply traced")
    text = rig.trace.decode("latin-1")
    mac = c.mac.hex(":")
    assert "<<< " in text and ">>> " in text
    assert f"Addr: {mac}   Intf: {rig.srv_if}\n\t802.2 LLC: DSAP:f8 SSAP:f8 CTRL:300\n" in text
    assert "\tBoot Request:\n\t\tRetCode:0 SeqNo:1 SessID:0 Vers:2\n\t\tMachine Type: HPS300" in text
    assert "\tHP Ext:    DXSAP:609 SXSAP:608\n\tRead Reply:\n\t\tRetCode:0 Offset:0 SessID:%x\n" % session in text
    assert "\tRead Request:\n\t\tRetCode:0 Offset:0 SessID:%x\n\t\tNoOfBytes: 100\n\n" % session in text
    kill(pid, signal.SIGUSR2)
    before = rig.trace
    # The reply to this request is sent after the close took effect.
    assert c.read(100, session, 100).code == 0
    assert rig.trace.decode("latin-1") == before.decode("latin-1")
    kill(pid, signal.SIGTERM)
    wait_gone(pid)
    rig.log.wait_for(r"^going down on signal 15$")
    assert not rig.pidfile.exists()


def plant_link(trace):
    # To the server's own configuration, which an open that follows it empties.
    os.symlink(CONFIG, trace)


def plant_fifo(trace):
    # Nobody reads it: an open that waits for a reader never returns.
    os.mkfifo(trace, 0o666)


def plant_foreign_file(trace):
    trace.write_text("someone else's\n")
    os.chown(trace, 1000, 1000)


@pytest.mark.parametrize("plant", [plant_link, plant_fifo, plant_foreign_file],
                         ids=["link", "fifo", "foreign-file"])
def test_nothing_planted_at_the_trace_path_gets_the_trace(rig, plant):
    tmp = rig.private_tmp()
    rig.boot_file("SYSBOOT", b"z" * 2000)
    conf = f"{rig.cli_mac}\n"
    rig.config(conf)
    trace = rig.trace_file
    plant(trace)
    planted = os.lstat(trace)
    assert rig.daemon(foreground=False).start().wait() == 0
    pid = rig.daemon_pid()
    try:
        c = rig.client()
        wait_ready(c)
        kill(pid, signal.SIGUSR1)
        assert rig.log.wait_for(r"^can't open debug file \(/tmp/rmploader\.dbg\)$").level == "err"
        # The server goes on serving and traces nowhere.
        session = c.boot("SYSBOOT").session
        assert c.read(0, session, 100).code == 0
        now = os.lstat(trace)
        assert (now.st_ino, now.st_mode, now.st_uid, now.st_size) == \
            (planted.st_ino, planted.st_mode, planted.st_uid, planted.st_size)
        assert rig.conf.read_text() == conf
        assert os.listdir(tmp) == [trace.name]
        # Once the path is free, the server makes its own trace file there.
        os.unlink(trace)
        kill(pid, signal.SIGUSR1)
        assert c.read(100, session, 100).code == 0
        kitlib.wait_until(lambda: trace.exists() and b"\tRead Reply:\n" in trace.read_bytes(),
                          what=f"read reply traced {rig.log.lines()}")
        own = os.lstat(trace)
        assert stat.S_ISREG(own.st_mode) and own.st_uid == 0 and stat.S_IMODE(own.st_mode) == 0o644
    finally:
        kill(pid, signal.SIGTERM)
        wait_gone(pid)
    rig.log.wait_for(r"^going down on signal 15$")


def config_directory(rig):
    rig.conf = rig.sb.dir(CONFIG)


def config_unreadable(rig):
    rig.config(f"{rig.cli_mac}\n")
    rig.conf.chmod(0)


NOBODY = 65534
# Root without the capabilities that let it read any file.
NO_DAC = ["setpriv", "--bounding-set=-dac_override,-dac_read_search"]
CONFIG_OPEN = r"^ParseConfig: can't open config file \(/etc/rmploader.conf\)$"


# Whatever fails at start fails before the server detaches: the message is on
# standard error (and in the log) and the command exits 1.
@pytest.mark.parametrize("mode", [["-d"], []], ids=["debug", "detached"])
@pytest.mark.parametrize("args, files, config, user, stderr, logged", [
    (["-x"], True, True, None, ["usage: rmploader [-ad] [-i interface] [config_file]\n"], None),
    (["/etc/rmploader.conf", "extra"], False, True, None,
     ["too many config files (`extra' ignored)", "rmploader: GetBootFiles: no boot files (/usr/mdec/rmploader)\n"],
     r"^GetBootFiles: no boot files \(/usr/mdec/rmploader\)$"),
    ([], True, False, None, ["rmploader: ParseConfig: can't open config file (/etc/rmploader.conf)\n"], CONFIG_OPEN),
    ([], True, config_directory, None, ["rmploader: ParseConfig: can't open config file (/etc/rmploader.conf)\n"],
     CONFIG_OPEN),
    ([], True, config_unreadable, "no-dac", ["rmploader: ParseConfig: can't open config file (/etc/rmploader.conf)\n"],
     CONFIG_OPEN),
    (["-i", "nosuch9"], True, True, None, ["rmploader: bpf: ioctl(BIOCSETIF,nosuch9): No such device or address\n"],
     r"^bpf: ioctl\(BIOCSETIF,nosuch9\): No such device or address$"),
    ([], True, True, "nobody", ["rmploader: fopen: failed (/var/run/rmploader.pid): Permission denied\n"],
     r"^fopen: failed \(/var/run/rmploader.pid\): Permission denied$"),
    ([], True, True, "nobody-own-rundir",
     ["rmploader: bpf: no available devices: ",
      "rmploader: bpf: capturing on {intf} needs root (or the CAP_NET_RAW capability)\n"],
     r"^bpf: capturing on \S+ needs root \(or the CAP_NET_RAW capability\)$"),
], ids=["bad-option", "no-boot-files", "no-config", "config-directory", "config-unreadable", "no-interface",
        "unprivileged-pid-file", "unprivileged-capture"])
def test_start_up_failures(rig, mode, args, files, config, user, stderr, logged):
    if files:
        rig.boot_file("SYSBOOT", b"x")
    if callable(config):
        config(rig)
    elif config:
        rig.config(f"{rig.cli_mac}\n")
    if user == "nobody-own-rundir":
        rig.rundir.chmod(0o1777)
    argv = rig.argv(*mode, *args, foreground=False, user=NOBODY if user and user.startswith("nobody") else None)
    if user == "no-dac":
        argv = NO_DAC + argv
    r = rig.sb.run(argv, host=rig.srv, timeout=10)
    assert r.returncode == 1, r
    for text in stderr:
        assert text.format(intf=rig.srv_if) in r.stderr
    if logged:
        rig.log.wait_for(logged)
        rig.log.wait_for(r"^going down with fatal error$")
    assert not rig.pidfile.exists(), "a server that does not start leaves no pid file"
