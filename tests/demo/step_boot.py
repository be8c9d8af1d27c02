"""BOOTP through a relay with ISC dhclient, then linkprobe; then a virtual
machine's network-boot firmware through the relay, when QEMU is installed."""
import socket
import sys
import tempfile
from pathlib import Path

from demo_lib import StepFailed, program, say, show_log, show_text, wait_for, wait_udp
from kitlib.lab import Lab
from kitlib.sandbox import Sandbox

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "boot_firmware"))
import firmware_rig  # noqa: E402

TITLE = ("a client on a remote segment boots through hostcfgrelay and hostcfgd; linkprobe probes it; "
         "a VM network-boots through the relay")

# dhclient hands the lease to this script: record it and configure the address.
SCRIPT = """#!/bin/sh
env > "$OUT.$reason"
case "$reason" in BOUND) /usr/sbin/ip addr add "$new_ip_address/$new_subnet_mask" dev "$interface";; esac
"""


def run():
    server_bin, relay_bin = program("hostcfgd"), program("hostcfgrelay")
    probe_bin = program("linkprobe")
    with Lab() as lab, Sandbox() as sb, tempfile.TemporaryDirectory(prefix="kit-demo-boot-") as tmp:
        tmp = Path(tmp)
        cli, relay, srv = lab.host("client"), lab.host("relay"), lab.host("server")
        icli, irelay = lab.link(cli, relay, None, "10.62.1.1/24")
        lab.link(relay, srv, "10.62.2.1/24", "10.62.2.2/24")
        srv.route("10.62.1.0/24", via="10.62.2.1")
        mac = cli.mac(icli)
        (tmp / "bootptab").write_text(
            ".remote:sm=255.255.255.0:gw=10.62.1.1:ds=10.62.2.53:hd=/boot:bf=kernel:hn:\n"
            f'diskless1:tc=.remote:ha="{mac}":ip=10.62.1.77:\n')
        sb.file("/etc/hosts", f"127.0.0.1 localhost\n10.62.2.2 bootsrv\n10.62.2.1 {socket.gethostname()}\n")
        sb.file("/etc/resolv.conf", "nameserver 127.0.0.1\n")
        sb.dir("/run")   # the daemons' pid files
        log = sb.syslog()
        say("   segments: client (no address) - relay 10.62.1.1 | 10.62.2.1 - server 10.62.2.2")
        say(f"   /etc/bootptab on the server: diskless1 ha={mac} ip=10.62.1.77 (template .remote)")
        server = sb.daemon([server_bin, "-s", "-d", "1", "-h", "bootsrv", str(tmp / "bootptab"),
                            str(tmp / "dump")], host=srv)
        rel = sb.daemon([relay_bin, "-s", "-d", "3", "10.62.2.2"], host=relay)
        script = tmp / "dhclient-script"
        script.write_text(SCRIPT)
        script.chmod(0o755)
        with server, rel:
            wait_udp(srv, 67)
            wait_udp(relay, 67)
            dh = sb.daemon(["dhclient", "-1", "-d", "-sf", str(script), "-lf", str(tmp / "leases"),
                            "-pf", str(tmp / "dhclient.pid"), "-e", f"OUT={tmp}/env", icli], host=cli)
            with dh:
                bound = tmp / "env.BOUND"
                wait_for(bound.exists, 20, "dhclient to bind")
            env = dict(l.split("=", 1) for l in bound.read_text().splitlines() if "=" in l)
            say(f"   dhclient bound {env['new_ip_address']}/{env['new_subnet_mask']}, router "
                f"{env['new_routers']}, boot file {env['new_filename']}, host name {env.get('new_host_name')}")
            show_log([l for l in log.lines("hostcfgd") if "found" in l.text or "reading" in l.text])
            say("   the relay's own report (standard error, -d 3):")
            show_text("\n".join(l for l in rel.stderr.splitlines() if "forward" in l or "reply" in l) or
                      rel.stderr, limit=4)
            neigh = relay.run(["ip", "neigh", "show", "10.62.1.77"]).stdout.strip()
            say(f"   neighbour entry the relay installed: {neigh}")
        say(f"   linkprobe -c 3 -i {irelay} 10.62.1.77, from the relay:")
        r = relay.run([probe_bin, "-c", "3", "-w", "200000", "-i", irelay, "10.62.1.77"], timeout=20)
        show_text(r.stdout)
        if r.returncode != 0:
            raise RuntimeError(f"linkprobe exited {r.returncode}: {r.stderr.strip()}")
    boot_vm()


def boot_vm():
    """iPXE under the BIOS, in a QEMU VM on the far side of the relay."""
    fw = firmware_rig.FIRMWARE["ipxe-bios"]
    missing = firmware_rig.missing_for(fw)
    if missing:
        say(f"   no VM boot: not installed: {' '.join(missing)} (./kit setup installs them)")
        return
    mac, ip, gw, server = firmware_rig.client(fw, "far")
    say(f"   a VM (iPXE under the BIOS, QEMU without acceleration), {mac} listed as {ip}, on the relay's "
        f"client segment ({gw}); hostcfgd and in.tftpd on {server}:")
    with Lab() as lab, tempfile.TemporaryDirectory(prefix="kit-demo-vm-") as tmp:
        site = firmware_rig.BootSite(lab, tmp)
        try:
            r = site.boot(fw, "far")
        finally:
            site.close()
    say("   what went over the VM's segment:")
    show_text("\n".join(firmware_rig.exchange_lines(r.exchange, r.started)), limit=10)
    for t, name in r.reads:
        say(f"   in.tftpd: read of {name} from {r.ip}, {t:.1f} s after the VM started")
    expected = firmware_rig.expected_reads(fw, "far")
    if [name for _t, name in r.reads][:len(expected)] != expected:
        raise StepFailed(f"the VM did not boot: TFTP reads {r.reads}")
    say("   the second file's name is what iPXE was given: address-mask-gateway-next server")
