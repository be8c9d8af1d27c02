"""The lab of the boot server's end-to-end tests: a server host and a
client host on one segment, a host table, the server started in a sandbox,
crafted requests, and ISC dhclient."""
import json
import os
from pathlib import Path

import kitlib
from kitlib.daemon import wait_udp

HERE = Path(__file__).resolve().parent
SERVER, CLIENT_ADDR = "10.60.0.1", "10.60.0.50"

BOOTPTAB = """\
# test host table
.lab:sm=255.255.255.0:gw=10.60.0.254:\\
\t:hd=/boot:bf=kernel:ds=10.60.0.53:
client1:ht=1:ha="{mac}":ip={ip}:tc=.lab:
cmu1:ht=1:ha=02.00.00.00.00.02:ip=10.60.0.61:tc=.lab:
waiter:ht=1:ha="02:00:00:00:00:03":ip=10.60.0.62:mw=30:tc=.lab:
big:ht=1:ha=020000000004:ip=10.60.0.63:ms=1024:tc=.lab:
redirect:ht=1:ha=020000000005:ip=10.60.0.64:ra=10.60.0.50:tc=.lab:
"""


class Site:
    def __init__(self, lab, sb, tmp):
        self.lab, self.sb, self.tmp = lab, sb, tmp
        self.srv = lab.host("srv")
        self.cli = lab.host("cli")
        self.isrv, self.icli = lab.link(self.srv, self.cli, SERVER + "/24", None)
        self.mac = self.cli.mac(self.icli)
        self.table = tmp / "bootptab"
        self.table.write_text(BOOTPTAB.format(mac=self.mac, ip=CLIENT_ADDR))
        self.dump = tmp / "dump"
        boot = sb.dir("/boot")
        (boot / "kernel").write_text("k" * 1000)
        os.chmod(boot / "kernel", 0o644)
        sb.file("/etc/hosts", f"127.0.0.1 localhost\n{SERVER} bootsrv\n")
        sb.file("/etc/resolv.conf", "nameserver 127.0.0.1\n")
        # Pid files of the lab's servers, apart from the host's (writable by
        # a server run as another user).
        self.run_dir = sb.dir("/run", mode=0o1777)
        self.pid_file = self.run_dir / "hostcfgd.pid"
        self.log = sb.syslog()
        self.daemon = None

    def start(self, *args):
        self.daemon = self.sb.daemon([kitlib.binary("hostcfgd"), "-s", "-d", "3", "-h", "bootsrv",
                                      *args, str(self.table), str(self.dump)], host=self.srv).start()
        self.daemon.wait_output(r"read \d+ entries")
        wait_udp(self.srv, 67)
        return self.daemon

    def become(self, mac, addr):
        """The client host takes a listed client's hardware and IP address,
        so that a reply unicast to yiaddr reaches it."""
        self.cli.ip("link", "set", "dev", self.icli, "address", mac)
        self.cli.ip("addr", "add", addr + "/24", "dev", self.icli)

    def ask(self, timeout=2.0, listen=68, to=SERVER, **kw):
        kw.setdefault("mac", "02:00:00:00:00:09")
        r = self.cli.run(["/usr/bin/python3", str(HERE / "bootp_client.py"), to, "67",
                          str(listen), str(timeout), json.dumps(kw)], timeout=timeout + 10)
        assert r.returncode == 0, r.stderr
        return json.loads(r.stdout)


def run_dhclient(sb, host, ifname, tmp_path):
    """ISC dhclient on ifname until it binds; returns its script's environment."""
    script = tmp_path / "dhclient-script"
    # Written aside and renamed, so that the file appears only when complete.
    script.write_text('#!/bin/sh\nenv > "$OUT.$reason.part" && mv "$OUT.$reason.part" "$OUT.$reason"\n')
    script.chmod(0o755)
    out = tmp_path / "env"
    dh = sb.daemon(["dhclient", "-1", "-v", "-d", "-sf", str(script), "-lf", str(tmp_path / "leases"),
                    "-pf", str(tmp_path / "dhclient.pid"), "-e", f"OUT={out}", ifname], host=host).start()
    try:
        bound = Path(f"{out}.BOUND")
        kitlib.wait_until(bound.exists, timeout=20, what=f"dhclient to bind: {dh.stderr}")
        return dict(l.split("=", 1) for l in bound.read_text().splitlines() if "=" in l)
    finally:
        dh.stop()
