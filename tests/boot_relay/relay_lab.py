"""The relay's lab: a client segment, the relay with two interfaces and a
server segment, each a network namespace.  The server side is a small BOOTP
responder (lab_tool.py); clients are raw-socket senders and ISC dhclient."""
import contextlib
import json
import os
import re
import subprocess
import sys

import kitlib
from kitlib.lab import Lab
from kitlib.sandbox import Sandbox
from kitlib.daemon import wait_udp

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
        self.run_dir = self.sb.dir("/run")   # the standalone relay's pid file
        self.pid_file = self.run_dir / "hostcfgrelay.pid"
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

    def pid_in_file(self):
        """The pid the relay's pid file names, or None without one."""
        try:
            return int(self.pid_file.read_text())
        except (FileNotFoundError, ValueError):
            return None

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

    def dhclient_binds(self, tmp_path):
        """ISC dhclient on the client segment gets YIADDR through the relay;
        returns the lease file's text."""
        dhclient = kitlib.require_tool("dhclient")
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
                                "-pf", tmp_path / "dhclient.pid", "-sf", script, self.c_if],
                               host=self.c).start()
            client.wait_output(rf"bound to {re.escape(YIADDR)}", timeout=20)
            return (tmp_path / "leases").read_text()
        finally:
            if client is not None:
                client.stop()
            sb.close()


@contextlib.contextmanager
def relay_lab(tmp):
    kitlib.require_root()
    kitlib.binary("hostcfgrelay")
    with Lab() as lab:
        r = RelayLab(lab, tmp)
        try:
            yield r
        finally:
            r.close()
