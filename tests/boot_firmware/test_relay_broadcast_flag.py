"""hostcfgrelay and the broadcast flag: a reply for a client that set it is
broadcast out of the interface facing the client, with no neighbour entry;
without the flag it is unicast through an entry, as before.

C (clients, no address) -- R 10.64.5.1 | 10.64.6.1 -- S 10.64.6.2, and a
second client segment O -- R 10.64.7.1 that must see nothing.  The server
is the relay tests' BOOTP responder, the client side their raw-socket
sender and listener.
"""
import json
import os
import sys

import pytest

import kitlib
from kitlib.daemon import Daemon, wait_udp
from kitlib.lab import Lab
from kitlib.sandbox import Sandbox

RELAY_TOOLS = kitlib.SOURCE / "tests" / "boot_relay"
sys.path.insert(0, str(RELAY_TOOLS))
import bootp_wire  # noqa: E402

TOOL = str(RELAY_TOOLS / "lab_tool.py")
PY = "/usr/bin/python3"
BROADCAST_FLAG = 0x8000

# Hands the relay its socket on descriptor 0 without the permission to
# broadcast, as a super-server does: the relay must get it itself.
ON_STDIN = ("import os, socket, sys\n"
            "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
            "s.bind(('0.0.0.0', 67))\n"
            "os.dup2(s.fileno(), 0)\n"
            "os.execv(sys.argv[1], sys.argv[1:])\n")


class FlagLab:
    def __init__(self, lab, tmp):
        self.c, self.r, self.s, self.o = (lab.host(n) for n in ("cli", "rly", "srv", "oth"))
        self.c_if, self.r_cif = lab.link(self.c, self.r, None, "10.64.5.1/24")
        self.r_sif, _ = lab.link(self.r, self.s, "10.64.6.1/24", "10.64.6.2/24")
        self.o_if, _ = lab.link(self.o, self.r, None, "10.64.7.1/24")
        self.c_mac = self.c.mac(self.c_if)
        self.sb = Sandbox(tmp / "relay")
        self.sb.dir("/run")   # the relay's pid file
        self.sb.file("/etc/hosts", f"10.64.6.1 {os.uname().nodename}\n127.0.0.1 localhost\n")
        # Each case its own client, so that entries of one do not hide another's.
        self.clients = {"unicast": (self.c_mac, "10.64.5.77"),
                        "broadcast": ("02:00:00:64:05:0b", "10.64.5.78"),
                        "broadcast2": ("02:00:00:64:05:0c", "10.64.5.79")}
        answers = {mac.replace(":", ""): ip for mac, ip in self.clients.values()}
        answers.update(router="10.64.5.1", server="10.64.6.2")
        self.daemons = []
        self.responder = self._tool(self.s, "responder", json.dumps(answers))
        self.listener = self._tool(self.c, "listen", self.c_if)
        self.other = self._tool(self.o, "listen", self.o_if)

    def _tool(self, host, *args):
        d = Daemon(host.prefix + [PY, TOOL, *args]).start()
        self.daemons.append(d)
        d.wait_output(r"ready", stream="stdout")
        return d

    def close(self):
        for d in self.daemons:
            d.stop()
        self.sb.close()

    @staticmethod
    def records(daemon, xid):
        return [m for m in (json.loads(l) for l in daemon.stdout.splitlines() if l.startswith("{"))
                if m.get("xid") == xid]

    def request(self, xid, mac, flags):
        msg = bytearray(bootp_wire.message(bootp_wire.BOOTREQUEST, xid=xid,
                                           chaddr=bytes.fromhex(mac.replace(":", ""))))
        msg[10:12] = flags.to_bytes(2, "big")
        self.c.run([PY, TOOL, "broadcast", self.c_if, bytes(msg).hex()], check=True)

    def reply_at_client(self, xid):
        return kitlib.wait_until(lambda: next(iter(self.records(self.listener, xid)), None),
                                 what=f"reply {xid:#x} at the client")

    def neighbours(self, ip):
        return json.loads(self.r.ip("-j", "-4", "neigh", "show", ip).stdout or "[]")


@pytest.fixture(scope="module")
def fl(tmp_path_factory):
    kitlib.require_root()
    relay = kitlib.binary("hostcfgrelay")
    with Lab() as lab:
        f = FlagLab(lab, tmp_path_factory.mktemp("relay_flag"))
        f.relay_bin = relay
        try:
            yield f
        finally:
            f.close()


@pytest.mark.parametrize("mode", ["standalone", "descriptor-0"])
def test_reply_broadcast_only_for_clients_that_ask(fl, mode):
    args = ["-d", "3", "10.64.6.2"]
    argv = ([fl.relay_bin, "-s", *args] if mode == "standalone"
            else [PY, "-c", ON_STDIN, fl.relay_bin, *args])
    relay = fl.sb.daemon(argv, host=fl.r).start()
    base = 0x500 if mode == "standalone" else 0x600
    try:
        wait_udp(fl.r, 67)
        cases = [("unicast", 0), ("broadcast", BROADCAST_FLAG), ("broadcast2", 0xffff)]
        for i, (name, flags) in enumerate(cases):
            mac, ip = fl.clients[name]
            xid = base + i
            fl.request(xid, mac, flags)
            r = fl.reply_at_client(xid)
            assert (r["op"], r["yiaddr"], r["giaddr"], r["sport"], r["dport"], r["src_ip"]) == \
                (2, ip, "10.64.5.1", 67, 68, "10.64.5.1"), (name, r)
            entries = [(e["dev"], e.get("lladdr")) for e in fl.neighbours(ip)]
            if flags & BROADCAST_FLAG:
                assert (r["dst_mac"], r["dst_ip"]) == ("ff:ff:ff:ff:ff:ff", "255.255.255.255"), (name, r)
                assert entries == [], (name, entries)
                relay.wait_output(rf"broadcast reply on {fl.r_cif}\n")
            else:
                assert (r["dst_mac"], r["dst_ip"]) == (mac, ip), (name, r)
                assert entries == [(fl.r_cif, mac)], (name, entries)
        # The client segment only: nothing reached the other one.
        seen = [m for i in range(len(cases)) for m in fl.records(fl.other, base + i)]
        assert seen == []
        assert "sendto" not in relay.stderr and "SO_BROADCAST" not in relay.stderr, relay.stderr
    finally:
        relay.stop()
        fl.r.ip("neigh", "flush", "dev", fl.r_cif, check=False)
