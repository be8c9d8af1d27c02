"""hostcfgrelay end to end in the relay's lab (relay_lab.py): forwarding,
replies, diagnostics, the command line and both modes."""
import json
import re
import subprocess
import time

import pytest

import kitlib
from kitlib.daemon import wait_udp
from kitlib.superserver import Xinetd
from relay_lab import PY, TOOL, YIADDR
import bootp_wire


def assert_kernel_aged_entry(host, addr, dev, mac):
    """The relay's entry for addr: on dev, for mac, in a state the kernel
    re-verifies and collects by itself."""
    entries = json.loads(host.ip("-j", "-4", "neigh", "show", addr).stdout or "[]")
    assert [(e["dev"], e.get("lladdr")) for e in entries] == [(dev, mac)], entries
    assert set(entries[0]["state"]) <= {"STALE", "DELAY", "PROBE", "REACHABLE"}, entries


def test_super_server_relay_forwards_from_descriptor_0(rl):
    """Under xinetd (a UDP wait service) the relay serves descriptor 0; the
    idle exit is checked by the last test, so the minute runs meanwhile."""
    x = Xinetd(rl.sb_x, host=rl.x)
    x.service("hostcfgrelay-test", 67, server=kitlib.binary("hostcfgrelay"),
              args=["hostcfgrelay", "-t", "1", "10.61.3.2"], protocol="udp", wait=True)
    x.start()
    rl.xinetd = x
    # Beside it, a relay handed its socket directly, whose diagnostics show.
    idle = rl.lab.host("idl")
    rl.idle_relay = rl.sb.daemon([PY, TOOL, "on-stdin", "67", "--", kitlib.binary("hostcfgrelay"),
                                  "-t", "1", "-d", "3", "10.61.2.2"], host=idle).start()
    wait_udp(idle, 67)
    rl.s.run([PY, TOOL, "udp", "10.61.3.1", "67",
              bootp_wire.message(bootp_wire.BOOTREQUEST, xid=0x301, secs=4).hex()], check=True)
    m = rl.seen_by_server(0x301)
    rl.xinetd_last_request = time.monotonic()
    assert (m["from"], m["giaddr"], m["hops"]) == ("10.61.3.1", "10.61.3.1", 1)
    assert rl.relay_pids(rl.x), "the relay runs as xinetd's child"


def test_requests_forwarded_replies_returned_and_bad_options_ignored(rl):
    d = rl.relay("-h", "17", "-w61", "-d", "3", "-s", "10.61.2.2")
    try:
        d.wait_output(r"hostcfgrelay: invalid hop count limit\n")
        d.wait_output(r"hostcfgrelay: invalid wait time\n")

        # Below the default min wait of 3: dropped silently; 3 goes through.
        rl.broadcast(xid=0x101, secs=2)
        rl.broadcast(xid=0x102, secs=3, hops=3)
        m = rl.seen_by_server(0x102)
        assert not rl.server_saw(0x101)
        assert (m["hops"], m["giaddr"], m["from"]) == (4, "10.61.2.1", "10.61.2.1")

        # The default hop limit of 4 still holds, and a count of 255 does
        # not wrap round to 0.
        limit = "note(5):   request from 0.0.0.0 reached hop limit\n"
        for xid, hops in ((0x103, 4), (0x107, 255)):
            before = d.stderr.count(limit)
            rl.broadcast(xid=xid, hops=hops)
            kitlib.wait_until(lambda: d.stderr.count(limit) > before, what=f"hops {hops} dropped")

        # An earlier relay's giaddr is kept.
        rl.broadcast(xid=0x104, giaddr="10.50.0.1", hops=1, chaddr=b"\x02\x00\x00\x00\x00\x09")
        m = rl.seen_by_server(0x104)
        assert (m["hops"], m["giaddr"]) == (2, "10.50.0.1")
        assert not rl.server_saw(0x103) and not rl.server_saw(0x107)

        # The reply comes back as a unicast to yiaddr on port 68, with the
        # relay's client-side address in giaddr, even though ciaddr is set.
        rl.broadcast(xid=0x105, ciaddr="10.61.1.99")
        r = rl.seen_by_client(0x105)
        assert (r["op"], r["dst_mac"], r["dst_ip"], r["dport"]) == (2, rl.c_mac, YIADDR, 68)
        assert (r["yiaddr"], r["giaddr"], r["ciaddr"]) == (YIADDR, "10.61.1.1", "10.61.1.99")
        assert_kernel_aged_entry(rl.r, YIADDR, rl.r_cif, rl.c_mac)
        d.wait_output(rf"setarp {re.escape(YIADDR)} - {rl.c_mac.upper()}\n")

        # A reply for an address on no local network goes nowhere.
        rl.from_server("10.61.2.1", bootp_wire.message(bootp_wire.BOOTREPLY, xid=0x106,
                                                       yiaddr="172.16.0.1", giaddr="10.61.2.1"))
        d.wait_output(r"note\(5\):   no interface for reply to 172\.16\.0\.1\n")
        assert d.running(), "with -d 3 the standalone relay stays in the foreground"
    finally:
        d.stop()
        rl.end_relays(rl.r)


def test_nothing_written_below_debug_level_3(rl):
    relay = kitlib.binary("hostcfgrelay")
    d = rl.sb.daemon([PY, TOOL, "on-stdin", "67", "--", relay, "-d", "2", "10.61.2.2"], host=rl.r).start()
    try:
        wait_udp(rl.r, 67)
        rl.broadcast(xid=0x201, hops=4)                                  # hop limit
        rl.from_server("10.61.2.1", bootp_wire.message(bootp_wire.BOOTREPLY, yiaddr="172.16.0.1"))
        rl.from_server("10.61.2.1", b"\x01" * 100)                       # short
        rl.broadcast(xid=0x202, secs=3)
        m = rl.seen_by_server(0x202)   # everything before it was handled too
        assert m["from"] == "10.61.2.1"
        assert not rl.server_saw(0x201)
        assert d.running()
    finally:
        d.stop()
        rl.end_relays(rl.r)
    assert d.stderr == ""
    assert d.stdout == ""


def test_unknown_switch_missing_or_bad_server(rl):
    relay = kitlib.binary("hostcfgrelay")
    cases = [
        (["-x", "10.61.2.2"], "hostcfgrelay: unknown switch: -x\nusage:  hostcfgrelay"),
        (["-d", "3"], "hostcfgrelay: missing server name\nusage:  hostcfgrelay"),
        (["-s", "10.61.2.300"], "hostcfgrelay: can't get addr for 10.61.2.300\n"),
        (["-s", "no-such-server.invalid"], "hostcfgrelay: can't get addr for no-such-server.invalid\n"),
    ]
    for args, err in cases:
        r = rl.sb.run([relay, *args], host=rl.r, timeout=10)
        assert (r.returncode, r.stderr.startswith(err)) == (1, True), (args, r.stderr)
    # Super-server mode forced without a socket on descriptor 0 ends at the
    # first wait instead of spinning.
    # Whatever the debug level, that failure reaches standard error.
    for level in ("3", "0"):
        r = rl.sb.run([relay, "-i", "-d", level, "10.61.2.2"], host=rl.r, timeout=10,
                      stdin=subprocess.DEVNULL)
        assert r.returncode == 1
        assert r.stderr.endswith("hostcfgrelay: error(3):  recvfrom: Socket operation on non-socket\n"), r.stderr


def test_standalone_detaches_below_debug_level_3(rl, tmp_path):
    # The daemon keeps the descriptors it was given: collect its output in a
    # file, and wait for the parent alone.
    with open(tmp_path / "out", "w+") as out:
        p = rl.sb.popen([kitlib.binary("hostcfgrelay"), "-d", "1", "10.61.2.2"], host=rl.r,
                        stdout=out, stderr=out, stdin=subprocess.DEVNULL)
        assert p.wait(timeout=10) == 0
    try:
        # The parent leaves once the socket is bound and the pid file names
        # the daemon, so whoever started it finds both at once.
        pids = rl.relay_pids(rl.r)
        assert pids == [rl.pid_in_file()], (pids, rl.pid_in_file())
        wait_udp(rl.r, 67, timeout=0.5)
        with open(f"/proc/{pids[0]}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        assert int(fields[3]) == pids[0], "the daemon leads a session of its own"
        rl.broadcast(xid=0x401)
        assert rl.seen_by_server(0x401)["giaddr"] == "10.61.2.1"
    finally:
        rl.end_relays(rl.r)
    assert (tmp_path / "out").read_text() == ""
    assert not rl.pid_file.exists(), "SIGTERM removes the pid file"


def test_dhclient_gets_its_address_through_the_relay(rl, tmp_path):
    d = rl.relay("-w", "0", "-d", "3", "-s", "10.61.2.2")
    try:
        lease = rl.dhclient_binds(tmp_path)
        assert f"fixed-address {YIADDR};" in lease
        assert_kernel_aged_entry(rl.r, YIADDR, rl.r_cif, rl.c_mac)
        d.wait_output(rf"   reply for {re.escape(YIADDR)}\n")
    finally:
        d.stop()
        rl.end_relays(rl.r)


def test_super_server_relay_exits_after_idle_timeout(rl):
    """Last: the relay started by xinetd in the first test leaves after the
    minute given with -t 1 (xinetd itself stays)."""
    x = getattr(rl, "xinetd", None)
    if x is None:
        pytest.skip("the super-server relay did not start")
    try:
        kitlib.wait_until(lambda: not rl.relay_pids(rl.x), timeout=90, interval=0.5,
                          what="the idle relay to exit")
        idle = time.monotonic() - rl.xinetd_last_request
        assert idle > 50, f"left after {idle:.0f}s, before its time-out"
        assert x.daemon.running()
        assert rl.idle_relay.wait(timeout=30) == 0
        assert rl.idle_relay.stderr.endswith(
            "hostcfgrelay: info(6):   exiting after 1 minutes of inactivity\n"), rl.idle_relay.stderr
    finally:
        x.stop()
        rl.end_relays(rl.x)
        rl.idle_relay.stop()
