"""hostcfgrelay end to end: a client segment, the relay with two interfaces
and a server segment, each a network namespace.  The server side is a small
BOOTP responder (lab_tool.py); clients are raw-socket senders and ISC
dhclient."""
import json
import os
import re
import subprocess
import sys
import time

import pytest

import kitlib
from kitlib.daemon import wait_udp
from kitlib.lab import Lab
from kitlib.sandbox import Sandbox
from kitlib.superserver import Xinetd

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import bootp_wire  # noqa: E402

TOOL = os.path.join(HERE, "lab_tool.py")
PY = "/usr/bin/python3"
YIADDR = "10.61.1.77"


class RelayLab:
    """C (clients, no address) -- R (10.61.1.1 | 10.61.2.1) -- S (10.61.2.2);
    X (10.61.3.1) -- S (10.61.3.2) for the super-server relay."""

    def __init__(self, lab, tmp):
        self.lab = lab
        self.c, self.r, self.s, self.x = (lab.host(n) for n in ("cli", "rly", "srv", "xin"))
        self.c_if, self.r_cif = lab.link(self.c, self.r, None, "10.61.1.1/24")
        self.r_sif, self.s_rif = lab.link(self.r, self.s, "10.61.2.1/24", "10.61.2.2/24")
        self.x_if, self.s_xif = lab.link(self.x, self.s, "10.61.3.1/24", "10.61.3.2/24")
        self.c_mac = self.c.mac(self.c_if)
        node = os.uname().nodename
        # The relay's own address comes from its node name.
        self.sb = Sandbox(tmp / "relay")
        self.sb.file("/etc/hosts", f"10.61.2.1 {node}\n127.0.0.1 localhost\n")
        self.sb_x = Sandbox(tmp / "xinetd")
        self.sb_x.file("/etc/hosts", f"10.61.3.1 {node}\n127.0.0.1 localhost\n")
        answers = {self.c_mac.replace(":", ""): YIADDR, "router": "10.61.1.1", "server": "10.61.2.2"}
        self.responder = kitlib.daemon.Daemon(self.s.prefix + [PY, TOOL, "responder", json.dumps(answers)]).start()
        self.responder.wait_output(r"ready", stream="stdout")
        self.listener = kitlib.daemon.Daemon(self.c.prefix + [PY, TOOL, "listen", self.c_if]).start()
        self.listener.wait_output(r"ready", stream="stdout")

    def close(self):
        self.listener.stop()
        self.responder.stop()
        self.sb.close()
        self.sb_x.close()

    @staticmethod
    def _records(daemon):
        return [json.loads(l) for l in daemon.stdout.splitlines() if l.startswith("{")]

    def seen_by_server(self, xid, timeout=5.0):
        return kitlib.wait_until(
            lambda: next((m for m in self._records(self.responder) if m.get("xid") == xid), None),
            timeout, what=f"request {xid:#x} at the server")

    def server_saw(self, xid):
        return any(m.get("xid") == xid for m in self._records(self.responder))

    def seen_by_client(self, xid, timeout=5.0):
        return kitlib.wait_until(
            lambda: next((m for m in self._records(self.listener) if m.get("xid") == xid), None),
            timeout, what=f"reply {xid:#x} at the client")

    def broadcast(self, **fields):
        fields.setdefault("chaddr", bytes.fromhex(self.c_mac.replace(":", "")))
        msg = bootp_wire.message(bootp_wire.BOOTREQUEST, **fields)
        self.c.run([PY, TOOL, "broadcast", self.c_if, msg.hex()], check=True)

    def from_server(self, addr, msg):
        """msg sent from the server's port 67, as the server's replies are."""
        self.s.run([PY, TOOL, "udp", addr, "67", msg.hex(), "67"], check=True)

    def relay(self, *args):
        d = self.sb.daemon([kitlib.binary("hostcfgrelay"), *args], host=self.r).start()
        wait_udp(self.r, 67)
        return d

    def relay_pids(self, host):
        pids = subprocess.run(["ip", "netns", "pids", host.name], capture_output=True,
                              text=True).stdout.split()
        found = []
        for p in pids:
            try:
                with open(f"/proc/{p}/comm") as f:
                    if f.read().strip() == "hostcfgrelay":
                        found.append(int(p))
            except OSError:
                pass
        return found

    def end_relays(self, host):
        """End the relays that this test started."""
        for pid in self.relay_pids(host):
            try:
                os.kill(pid, 15)
            except ProcessLookupError:
                pass
        kitlib.wait_until(lambda: not self.relay_pids(host), what="relays to end")


def assert_kernel_aged_entry(host, addr, dev, mac):
    """The relay's entry for addr: on dev, for mac, in a state the kernel
    re-verifies and collects by itself."""
    entries = json.loads(host.ip("-j", "-4", "neigh", "show", addr).stdout or "[]")
    assert [(e["dev"], e.get("lladdr")) for e in entries] == [(dev, mac)], entries
    assert set(entries[0]["state"]) <= {"STALE", "DELAY", "PROBE", "REACHABLE"}, entries


@pytest.fixture(scope="module")
def rl(tmp_path_factory):
    kitlib.require_root()
    kitlib.binary("hostcfgrelay")
    with Lab() as lab:
        r = RelayLab(lab, tmp_path_factory.mktemp("boot_relay"))
        try:
            yield r
        finally:
            r.close()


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
    r = rl.sb.run([relay, "-i", "-d", "3", "10.61.2.2"], host=rl.r, timeout=10, stdin=subprocess.DEVNULL)
    assert r.returncode == 1
    assert "error(3):  recvfrom: Socket operation on non-socket\n" in r.stderr


def test_standalone_detaches_below_debug_level_3(rl, tmp_path):
    # The daemon keeps the descriptors it was given: collect its output in a
    # file, and wait for the parent alone.
    with open(tmp_path / "out", "w+") as out:
        p = rl.sb.popen([kitlib.binary("hostcfgrelay"), "-d", "1", "10.61.2.2"], host=rl.r,
                        stdout=out, stderr=out, stdin=subprocess.DEVNULL)
        assert p.wait(timeout=10) == 0
    try:
        wait_udp(rl.r, 67)
        pids = kitlib.wait_until(lambda: rl.relay_pids(rl.r), what="the detached relay")
        with open(f"/proc/{pids[0]}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        assert int(fields[3]) == pids[0], "the daemon leads a session of its own"
        rl.broadcast(xid=0x401)
        assert rl.seen_by_server(0x401)["giaddr"] == "10.61.2.1"
    finally:
        rl.end_relays(rl.r)
    assert (tmp_path / "out").read_text() == ""


def test_dhclient_gets_its_address_through_the_relay(rl, tmp_path):
    dhclient = kitlib.require_tool("dhclient")
    d = rl.relay("-w", "0", "-d", "3", "-s", "10.61.2.2")
    sb = Sandbox(tmp_path / "dhclient")
    client = None
    try:
        # dhclient keeps to files of this test and touches nothing of the host.
        sb.file("/etc/resolv.conf", "")
        sb.dir("/var/lib/dhcp")
        conf = tmp_path / "dhclient.conf"
        conf.write_text("timeout 20;\nretry 1;\ninitial-interval 1;\n")
        script = tmp_path / "dhclient-script"
        script.write_text("#!/bin/sh\nexit 0\n")
        script.chmod(0o755)
        client = sb.daemon([dhclient, "-4", "-d", "-v", "-1", "-cf", conf, "-lf", tmp_path / "leases",
                            "-pf", tmp_path / "dhclient.pid", "-sf", script, rl.c_if], host=rl.c).start()
        client.wait_output(rf"bound to {re.escape(YIADDR)}", timeout=20)
        lease = (tmp_path / "leases").read_text()
        assert f"fixed-address {YIADDR};" in lease
        assert_kernel_aged_entry(rl.r, YIADDR, rl.r_cif, rl.c_mac)
        d.wait_output(rf"   reply for {re.escape(YIADDR)}\n")
    finally:
        if client is not None:
            client.stop()
        d.stop()
        rl.end_relays(rl.r)
        sb.close()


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
