"""Forged BOOTREPLYs against the neighbour tables of hostcfgd and
hostcfgrelay: a host on another segment, reached through a router, sends
replies with chosen yiaddr and chaddr to both daemons.  The permanent and
the learned entries of their client segments stay as they were, the relay
creates nothing for a reply that is not its server's, and clients served by
the real server still bind (ISC dhclient) through kernel-aged entries."""
import json
import socket
import sys

import pytest

import kitlib
from kitlib.daemon import wait_udp
from kitlib.sandbox import Sandbox
from server_site import run_dhclient

RELAY_TESTS = kitlib.SOURCE / "tests" / "boot_relay"
sys.path.insert(0, str(RELAY_TESTS))
import bootp_wire  # noqa: E402

PY = "/usr/bin/python3"
LAB_TOOL = str(RELAY_TESTS / "lab_tool.py")

EVIL = bytes.fromhex("026666666666")
PLANTED = "02:00:00:00:68:30"         # the administrator's permanent entry
KERNEL_AGED = {"STALE", "DELAY", "PROBE", "REACHABLE"}


class ForgeLab:
    """seg1 (10.68.1.0/24): srv .1, peer1 .20, cli1 -- the server's clients
    seg2 (10.68.2.0/24): rly .1, peer2 .20, cli2   -- the relay's clients
    backbone (10.68.3.0/24): rly .1, srv .2, rtr .254
    rtr (10.68.9.254) -- atk (10.68.9.5): the attacker, routed through rtr"""

    def __init__(self, lab, tmp):
        self.lab = lab
        seg1, seg2, bb = lab.switch("sg1"), lab.switch("sg2"), lab.switch("bb")
        self.srv, self.rly, self.rtr, self.atk = (lab.host(n) for n in ("srv", "rly", "rtr", "atk"))
        self.peer1, self.peer2 = lab.host("pr1"), lab.host("pr2")
        self.cli1, self.cli2 = lab.host("cl1"), lab.host("cl2")
        self.srv_if = lab.attach(seg1, self.srv, "10.68.1.1/24")
        lab.attach(seg1, self.peer1, "10.68.1.20/24")
        self.cli1_if = lab.attach(seg1, self.cli1)
        self.rly_if = lab.attach(seg2, self.rly, "10.68.2.1/24")
        lab.attach(seg2, self.peer2, "10.68.2.20/24")
        self.cli2_if = lab.attach(seg2, self.cli2)
        lab.attach(bb, self.rly, "10.68.3.1/24")
        lab.attach(bb, self.srv, "10.68.3.2/24")
        lab.attach(bb, self.rtr, "10.68.3.254/24")
        lab.link(self.rtr, self.atk, "10.68.9.254/24", "10.68.9.5/24")
        self.rtr.run(["sysctl", "-qw", "net.ipv4.ip_forward=1"], check=True)
        self.atk.route("default", via="10.68.9.254")
        self.srv.route("10.68.2.0/24", via="10.68.3.1")
        for h in (self.srv, self.rly):
            h.route("10.68.9.0/24", via="10.68.3.254")

        table = tmp / "bootptab"
        table.write_text(
            f'c1:ht=1:ha="{self.cli1.mac(self.cli1_if)}":ip=10.68.1.77:sm=255.255.255.0:gw=10.68.1.1:bf=/c1:\n'
            f'c2:ht=1:ha="{self.cli2.mac(self.cli2_if)}":ip=10.68.2.77:sm=255.255.255.0:gw=10.68.2.1:bf=/c2:\n')
        self.sb = Sandbox(tmp / "sandbox")
        # The relay's own address is the first address of the node name.
        self.sb.file("/etc/hosts", f"127.0.0.1 localhost\n10.68.3.2 bootsrv\n"
                                   f"10.68.3.1 {socket.gethostname()}\n")
        self.sb.file("/etc/resolv.conf", "nameserver 127.0.0.1\n")
        self.sb.dir("/run")   # the daemons' pid files
        self.log = self.sb.syslog()
        self.server = self.sb.daemon([kitlib.binary("hostcfgd"), "-s", "-d", "3", "-h", "bootsrv",
                                      str(table), str(tmp / "dump")], host=self.srv).start()
        self.relay = self.sb.daemon([kitlib.binary("hostcfgrelay"), "-s", "-d", "3", "10.68.3.2"],
                                    host=self.rly).start()
        wait_udp(self.srv, 67)
        wait_udp(self.rly, 67)

    def close(self):
        self.relay.stop()
        self.server.stop()
        self.sb.close()

    @staticmethod
    def neighbours(host, dev):
        """{address: (hardware address, states)} of dev's IPv4 entries."""
        entries = json.loads(host.ip("-j", "-4", "neigh", "show", "dev", dev).stdout or "[]")
        return {e["dst"]: (e.get("lladdr"), set(e["state"])) for e in entries}

    def plant(self, host, dev, net):
        """A permanent entry for .30 and a learned one for the peer at .20;
        returns the table as it is then."""
        host.ip("neigh", "add", f"{net}.30", "lladdr", PLANTED, "dev", dev, "nud", "permanent")
        host.run(["ping", "-c1", "-W2", f"{net}.20"], check=True)
        table = self.neighbours(host, dev)
        assert table[f"{net}.30"] == (PLANTED, {"PERMANENT"}), table
        assert table[f"{net}.20"][1] <= KERNEL_AGED, table
        return table

    def forge(self, sender, to, yiaddr, sport=67):
        reply = bootp_wire.message(bootp_wire.BOOTREPLY, xid=0x6666, yiaddr=yiaddr, chaddr=EVIL)
        sender.run([PY, LAB_TOOL, "udp", to, "67", reply.hex(), str(sport)], check=True)


@pytest.fixture
def forge(lab, tmp_path):
    kitlib.require_tool("dhclient")
    f = ForgeLab(lab, tmp_path)
    try:
        yield f
    finally:
        f.close()


def assert_unchanged(before, after, net):
    for addr in (f"{net}.30", f"{net}.20"):
        assert after.get(addr, (None,))[0] == before[addr][0], (addr, before, after)
    assert after[f"{net}.30"][1] == {"PERMANENT"}, after
    assert after[f"{net}.20"][1] <= KERNEL_AGED, after


def test_forged_replies_change_no_entry_and_the_server_still_serves(forge, tmp_path):
    srv_before = forge.plant(forge.srv, forge.srv_if, "10.68.1")
    rly_before = forge.plant(forge.rly, forge.rly_if, "10.68.2")

    # To hostcfgd, which passes a BOOTREPLY on: it may not replace an entry.
    for yiaddr in ("10.68.1.30", "10.68.1.20"):
        forge.forge(forge.atk, "10.68.3.2", yiaddr)
    forge.log.wait_for(r"keeping permanent entry for 10\.68\.1\.30", ident="hostcfgd")
    forge.log.wait_for(r"keeping entry for 10\.68\.1\.20: reply not trusted", ident="hostcfgd")
    assert_unchanged(srv_before, forge.neighbours(forge.srv, forge.srv_if), "10.68.1")

    # To the relay, from the attacker on the server port, and from the
    # server's host on another port: neither is the server.
    for yiaddr in ("10.68.2.30", "10.68.2.20", "10.68.2.40"):
        forge.forge(forge.atk, "10.68.3.1", yiaddr)
    forge.srv.run([PY, LAB_TOOL, "udp", "10.68.3.1", "67", bootp_wire.message(
        bootp_wire.BOOTREPLY, yiaddr="10.68.2.41", chaddr=EVIL).hex(), "1067"], check=True)
    kitlib.wait_until(lambda: forge.relay.stderr.count(
        "info(6):   ignoring reply from 10.68.9.5 port 67: not the server\n") == 3, what="the relay's drops")
    forge.relay.wait_output(r"info\(6\):   ignoring reply from 10\.68\.3\.2 port 1067: not the server\n")
    assert "setarp" not in forge.relay.stderr
    rly_after = forge.neighbours(forge.rly, forge.rly_if)
    assert_unchanged(rly_before, rly_after, "10.68.2")
    assert "10.68.2.40" not in rly_after and "10.68.2.41" not in rly_after, rly_after

    # The real server's replies still reach both clients, directly and
    # through the relay, by entries that the kernel ages.
    for host, ifname, daemon_host, dev, addr in (
            (forge.cli1, forge.cli1_if, forge.srv, forge.srv_if, "10.68.1.77"),
            (forge.cli2, forge.cli2_if, forge.rly, forge.rly_if, "10.68.2.77")):
        work = tmp_path / ifname
        work.mkdir()
        env = run_dhclient(forge.sb, host, ifname, work)
        assert env["new_ip_address"] == addr
        lladdr, states = forge.neighbours(daemon_host, dev)[addr]
        assert lladdr == host.mac(ifname) and states <= KERNEL_AGED, (addr, lladdr, states)
    assert_unchanged(srv_before, forge.neighbours(forge.srv, forge.srv_if), "10.68.1")
    assert_unchanged(rly_before, forge.neighbours(forge.rly, forge.rly_if), "10.68.2")
    forge.relay.wait_output(r"setarp 10\.68\.2\.77 - ")
