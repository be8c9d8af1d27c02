"""hostcfgd as an administrator runs it: --help and --version, start-up
failures on standard error with status 1, one instance through its locked
pid file, --check and --dump of the host table, problems named by file and
line, and the broadcast reply a client asks for."""
import json
import os
import re
import signal
import subprocess
from pathlib import Path

import pytest

import kitlib
from kitlib.daemon import wait_udp
from server_site import BOOTPTAB, CLIENT_ADDR, HERE, run_dhclient

NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]


def hostcfgd(*args, **kw):
    return subprocess.run([kitlib.binary("hostcfgd"), *args], capture_output=True, text=True,
                          timeout=10, **kw)


def test_help_version_and_an_unknown_long_option():
    r = hostcfgd("-s", "--help")
    assert (r.returncode, r.stderr) == (0, "")
    assert r.stdout.startswith("usage:  hostcfgd [-i | -s] [-c chdir-path]")
    for flag in ("--foreground", "--check", "--dump", "--version"):
        assert flag in r.stdout
    r = hostcfgd("--version")
    assert (r.returncode, r.stderr) == (0, "")
    assert re.fullmatch(r"hostcfgd \(netkit\) \d+\.\d+(\.\d+)?\n", r.stdout)
    r = hostcfgd("--frobnicate")
    assert r.returncode == 1 and r.stdout == ""
    assert "usage:  hostcfgd" in r.stderr


def holding_port_67(host):
    """A process in host that holds UDP port 67 until it is killed."""
    p = host.popen(["/usr/bin/python3", "-c",
                    "import socket,time;s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM);"
                    "s.bind(('0.0.0.0',67));print('bound',flush=True);time.sleep(60)"],
                   stdout=subprocess.PIPE, text=True)
    assert p.stdout.readline() == "bound\n"
    return p


# name, how the server is run (prefix, arguments), the message on standard
# error (after "hostcfgd: error(3):  "), whether syslog sees it as well (an
# unprivileged server cannot reach the test's log socket)
STARTUP_FAILURES = [
    ("taken port", [], ["{table}"], r"bind: Address already in use \(port 67\)", True),
    ("missing table", [], ["/nonexistent/bootptab"],
     r'stat on "/nonexistent/bootptab": No such file or directory', True),
    ("unreadable table", NOBODY, [], r'error opening "/etc/bootptab": Permission denied', False),
    ("unprivileged", NOBODY, [],
     r"bind: Permission denied \(port 67 needs root or the CAP_NET_BIND_SERVICE capability\)", False),
    ("debug level", [], ["-d", "x", "{table}"], r"invalid debug level \(-d x\)", True),
    ("time-out", [], ["-t", "1m", "{table}"], r"invalid timeout specification \(-t 1m\)", True),
]


@pytest.mark.parametrize("name, prefix, args, message, logged", STARTUP_FAILURES,
                         ids=[c[0] for c in STARTUP_FAILURES])
def test_startup_failure_reaches_standard_error(site, name, prefix, args, message, logged):
    """Each failure comes before the server would detach: status 1, the
    message on standard error, and no pid file left behind."""
    site.sb.file("/etc/bootptab", BOOTPTAB.format(mac=site.mac, ip=CLIENT_ADDR),
                 mode=0o600 if name == "unreadable table" else 0o644)
    args = [a.format(table=site.table) for a in args]
    holder = holding_port_67(site.srv) if name == "taken port" else None
    try:
        r = site.sb.run([*prefix, kitlib.binary("hostcfgd"), "-s", "-h", "bootsrv", *args],
                        host=site.srv, timeout=10)
    finally:
        if holder:
            holder.kill()
            holder.wait()
    assert r.returncode == 1, r.stderr
    assert re.search(r"^hostcfgd: error\(3\):  .*" + message, r.stderr, re.M), r.stderr
    if logged:
        site.log.wait_for(message, ident="hostcfgd")
    assert not site.pid_file.exists()


def gone(pid):
    """The process has ended (or is only waiting to be reaped)."""
    try:
        return Path(f"/proc/{pid}/stat").read_text().split(") ")[1][0] == "Z"
    except (FileNotFoundError, ProcessLookupError):
        return True


def test_second_instance_refuses_and_the_first_keeps_serving(site, tmp_path):
    """Detached (no debug level), the first server leaves status 0 and its
    pid in /run/hostcfgd.pid; a second one refuses with status 1 and leaves
    the file alone; dhclient still binds; SIGTERM removes the pid file."""
    kitlib.require_tool("dhclient")
    argv = [kitlib.binary("hostcfgd"), "-s", "-h", "bootsrv", str(site.table), str(site.dump)]
    first = site.sb.run(argv, host=site.srv, timeout=10)
    assert (first.returncode, first.stderr) == (0, "")
    pid = int(site.pid_file.read_text())
    try:
        assert not gone(pid)
        wait_udp(site.srv, 67)
        second = site.sb.run(argv, host=site.srv, timeout=10)
        assert second.returncode == 1
        assert f"already running as process {pid} (/run/hostcfgd.pid is locked)" in second.stderr
        assert site.pid_file.read_text() == f"{pid}\n"
        env = run_dhclient(site.sb, site.cli, site.icli, tmp_path)
        assert env["new_ip_address"] == CLIENT_ADDR
        os.kill(pid, signal.SIGTERM)
        kitlib.wait_until(lambda: gone(pid), what="the server to end on SIGTERM")
        assert not site.pid_file.exists()
    finally:
        if not gone(pid):
            os.kill(pid, signal.SIGKILL)


# One fault a line, each with the message --check prints after "<file>:<line>: ".
FAULTS = [
    ('badha:ha=08:00:20:0a:0b:0c:ip=10.60.0.70:', 'in entry named "badha", symbol "ha": bad hardware address'),
    ("above255:ha=020000000071:ip=10.60.0.300:", 'in entry named "above255", symbol "ip": bad INET address'),
    ("noscan:ha=020000000072:ip=10.60.0.72:bs=abc:", 'in entry named "noscan", symbol "bs": bad value'),
    ("blanks ha=020000000073 ip=10.60.0.73", 'in entry named "blanks", symbol "ha": bad syntax'),
    ("unknown:ha=020000000074:ip=10.60.0.74:zz=1:", 'in entry named "unknown", symbol "zz": unknown symbol'),
    ('openquote:bf="kernel:ip=10.60.0.75:', 'in entry named "openquote", symbol "bf": unterminated quote'),
]


def test_check_prints_each_fault_with_its_file_and_line(tmp_path):
    table = tmp_path / "bootptab"
    good = BOOTPTAB.format(mac="02:00:00:00:00:01", ip=CLIENT_ADDR)
    table.write_text(good + "".join(entry + "\n" for entry, _ in FAULTS) + "last:ip=10.60.0.76:\n")
    first = good.count("\n") + 1
    r = hostcfgd("--check", str(table))
    assert r.returncode == 1, r.stderr
    want = [f"{table}:{first + i}: {message}" for i, (_, message) in enumerate(FAULTS)]
    want.append(f"{table}: {6 + len(FAULTS) + 1} entries read, {len(FAULTS)} refused")
    assert r.stdout.splitlines() == want
    assert r.stderr == ""

    table.write_text(good)
    r = hostcfgd("--check", str(table))
    assert (r.returncode, r.stdout, r.stderr) == (0, f"{table}: 6 entries read, 0 refused\n", "")
    r = hostcfgd("--check", str(tmp_path / "nowhere"))
    assert r.returncode == 1 and r.stdout == ""
    assert 'error opening "' in r.stderr


def entries(dump):
    """The entries of a dump (or a host table): the logical lines, comments
    and blank lines left out, in a set."""
    return {e for e in dump.replace("\\\n", "").split("\n") if e and not e.startswith("#")}


def test_dump_read_back_gives_the_same_table(tmp_path):
    table = tmp_path / "bootptab"
    table.write_text(BOOTPTAB.format(mac="02:00:00:00:00:01", ip=CLIENT_ADDR))
    first = hostcfgd("--dump", str(table))
    assert (first.returncode, first.stderr) == (0, "")
    assert f"# {table}: dump of bootp server database." in first.stdout
    dumped = tmp_path / "dumped"
    dumped.write_text(first.stdout)
    again = hostcfgd("--dump", str(dumped))
    assert (again.returncode, again.stderr) == (0, "")
    assert len(entries(first.stdout)) == 6
    assert entries(again.stdout) == entries(first.stdout)
    check = hostcfgd("--check", str(dumped))
    assert (check.returncode, check.stdout) == (0, f"{dumped}: 6 entries read, 0 refused\n")


def test_bad_entries_at_start_name_file_and_line(site):
    """A typo in the table reaches the terminal at start, and the log names
    the file and line after the message."""
    text = BOOTPTAB.format(mac=site.mac, ip=CLIENT_ADDR) + "typo:ha=020000000081:ip=10.60.0.300:\n"
    site.sb.file("/etc/bootptab", text)
    d = site.sb.daemon([kitlib.binary("hostcfgd"), "--foreground", "-s", "-h", "bootsrv"],
                       host=site.srv).start()
    site.daemon = d
    message = 'in entry named "typo", symbol "ip": bad INET address'
    site.log.wait_for(re.escape(f"{message} (/etc/bootptab:{text.count(chr(10))})"), ident="hostcfgd")
    d.wait_output(re.escape(message))
    wait_udp(site.srv, 67)
    assert d.running()


def test_broadcast_bit_gets_a_broadcast_reply_and_no_neighbour_entry(site):
    """A client that sets the broadcast bit is answered at the limited
    broadcast address on its own segment; with the bit clear the reply is
    unicast through the neighbour entry, as before."""
    site.start()
    sniffer = site.cli.popen(["/usr/bin/python3", str(HERE / "sniff_reply.py"), site.icli, "10"],
                             stdout=subprocess.PIPE, text=True)
    try:
        assert sniffer.stdout.readline() == "ready\n"
        r = site.ask(mac=site.mac, flags=0x8000, to="255.255.255.255", device=site.icli)
        assert (r["yiaddr"], r["flags"]) == (CLIENT_ADDR, 0x8000)
        seen = json.loads(sniffer.stdout.readline())
    finally:
        sniffer.kill()
        sniffer.wait()
    assert seen == {"eth_dst": "ff:ff:ff:ff:ff:ff", "ip_dst": "255.255.255.255", "ip_src": "10.60.0.1",
                    "sport": 67}
    assert site.srv.run(["ip", "neigh", "show", CLIENT_ADDR]).stdout.strip() == ""
    site.log.wait_for(rf"broadcasting reply for {CLIENT_ADDR}", ident="hostcfgd")

    site.become(site.mac, CLIENT_ADDR)
    r = site.ask(mac=site.mac)
    assert (r["yiaddr"], r["flags"]) == (CLIENT_ADDR, 0)
    assert site.mac in site.srv.run(["ip", "neigh", "show", CLIENT_ADDR]).stdout
