"""Network-boot firmware under QEMU in a lab, booting from hostcfgd.

Two client segments, each a bridge in its own namespace:

    near  10.64.1.0/24   hostcfgd's own segment (server at 10.64.1.2)
    far   10.64.3.0/24   behind hostcfgrelay (10.64.3.1 | 10.64.2.1)
                         -- link 10.64.2.0/24 -- server at 10.64.2.2

One hostcfgd and one in.tftpd (syslog captured) on the server serve every
case; each VM boots with its own hardware address, so its own host-table
entry and address.  A VM is attached by a tap device on its segment's
bridge, runs with a bounded time and is killed by pid; its tap goes with
it.  The boot file is an iPXE script that asks for a second file named
after the settings the firmware got, so the TFTP read requests show what
it took from the reply.
"""
import os
import re
import shutil
import socket
import subprocess
import time
from dataclasses import dataclass, field
from pathlib import Path

import pytest

import kitlib
from kitlib.daemon import wait_udp
from kitlib.sandbox import Sandbox

QEMU = "qemu-system-x86_64"
IPXE_BIOS_ROM = "/usr/lib/ipxe/qemu/pxe-virtio.rom"
IPXE_EFI_ROM = "/usr/lib/ipxe/qemu/efi-virtio.rom"
OVMF_CODE = "/usr/share/OVMF/OVMF_CODE.fd"
OVMF_VARS = "/usr/share/OVMF/OVMF_VARS.fd"
TFTPD = "/usr/sbin/in.tftpd"

VM_SECONDS = 120          # longest a VM may run before it is killed
BOOT_FILE = "boot.ipxe"
# The second file: the settings iPXE was given, in its name.
BOOT_SCRIPT = ("#!ipxe\n"
               "echo kit boot: ip ${ip} netmask ${netmask} gateway ${gateway} "
               "next-server ${next-server} filename ${filename}\n"
               "chain tftp://${next-server}${filename}.${ip}-${netmask}-${gateway}-${next-server}\n")

SERVER_NEAR, SERVER_LINK, RELAY_LINK, RELAY_FAR = "10.64.1.2", "10.64.2.2", "10.64.2.1", "10.64.3.1"
NEAR_GATEWAY = "10.64.1.254"      # on no host: only the client's settings carry it
MASK = "255.255.255.0"


@dataclass(frozen=True)
class Firmware:
    name: str
    files: tuple          # what must be installed for it
    efi: bool
    romfile: str          # the NIC's option ROM; "" for none
    ipxe: bool            # runs the iPXE script (else: the firmware's own client)
    index: int            # picks its hardware and IP addresses


FIRMWARE = {
    f.name: f for f in (
        Firmware("ipxe-bios", (IPXE_BIOS_ROM,), False, IPXE_BIOS_ROM, True, 1),
        Firmware("ipxe-efi", (IPXE_EFI_ROM, OVMF_CODE, OVMF_VARS), True, IPXE_EFI_ROM, True, 2),
        Firmware("ovmf-pxe", (OVMF_CODE, OVMF_VARS), True, "", False, 3),
    )
}
PATHS = ("near", "far")   # on hostcfgd's segment, or through the relay


def client(fw, path):
    """(hardware address, IP address, gateway, next server) of a firmware's
    VM on a path."""
    if path == "near":
        return f"52:54:00:64:01:{fw.index:02x}", f"10.64.1.{10 + fw.index}", NEAR_GATEWAY, SERVER_NEAR
    return f"52:54:00:64:03:{fw.index:02x}", f"10.64.3.{10 + fw.index}", RELAY_FAR, SERVER_LINK


def expected_reads(fw, path):
    """The files a VM reads when it took its settings from the reply: the
    boot file, then for iPXE the second file named after those settings."""
    _mac, ip, gw, server = client(fw, path)
    first = "/" + BOOT_FILE
    return [first, f"{BOOT_FILE}.{ip}-{MASK}-{gw}-{server}"] if fw.ipxe else [first]


def require_site():
    """Skips unless what BootSite runs is there."""
    kitlib.require_root()
    kitlib.binary("hostcfgd")
    kitlib.binary("hostcfgrelay")
    if not os.path.exists(TFTPD):
        pytest.skip(f"{TFTPD} is not installed")


def missing_for(fw):
    """What a boot of fw needs that is not installed."""
    missing = [] if shutil.which(QEMU) else [QEMU]
    return missing + [f for f in (*fw.files, TFTPD) if not os.path.exists(f)]


def require_firmware(fw):
    """Skips unless QEMU and fw's files are installed."""
    missing = missing_for(fw)
    if missing:
        pytest.skip(f"not installed: {' '.join(missing)}")


def host_table(tftp_dir):
    lines = [f".vm:sm={MASK}:td={tftp_dir}:bf={BOOT_FILE}:bs=auto:\n"]
    for fw in FIRMWARE.values():
        for path in PATHS:
            mac, ip, gw, server = client(fw, path)
            lines.append(f'{fw.name}-{path}:tc=.vm:ha="{mac}":ip={ip}:gw={gw}:sa={server}:\n')
    return "".join(lines)


@dataclass
class BootResult:
    firmware: str
    path: str
    ip: str
    reads: list = field(default_factory=list)   # (seconds since VM start, file name)
    exchange: str = ""                           # tcpdump of the segment while it ran
    console: str = ""                            # the VM's serial console
    qemu_output: str = ""
    started: float = 0.0                         # time.time() at the VM's start

    def first_read(self):
        return self.reads[0][0] if self.reads else None


def exchange_lines(tcpdump_text, started=None):
    """One line per BOOTP datagram or TFTP read request of a `tcpdump -e -vv`
    text: time (seconds after `started`, a time.time(), when given), the
    Ethernet and IP ends, then request or reply with the DHCP message type a
    request carries and the flags, or the file read."""
    out = []
    packets = re.split(r"\n(?=\d\d:\d\d:\d\d\.)", tcpdump_text)
    for p in packets:
        head = re.match(r"((\d\d):(\d\d):(\d\d\.\d+)) (\S+) > (\S+),", p)
        bootp = re.search(r"\n\s+(\S+) > (\S+): .*BOOTP/DHCP, (Request|Reply).*?Flags \[([^\]]*)\]", p)
        tftp = re.search(r"\n\s+(\S+) > (\S+): .*?(RRQ \S+)", p)
        if head is None or (bootp or tftp) is None:
            continue
        when = head.group(1)
        if started is not None:
            # tcpdump prints the local time of day.
            t = int(head.group(2)) * 3600 + int(head.group(3)) * 60 + float(head.group(4))
            day = time.localtime(started)
            t0 = day.tm_hour * 3600 + day.tm_min * 60 + day.tm_sec + started % 1
            when = f"{(t - t0) % 86400:6.2f} s"
        ends = f"{when}  {head.group(5)} > {head.group(6)}  "
        if bootp is None:
            out.append(ends + f"{tftp.group(1)} > {tftp.group(2)}  TFTP {tftp.group(3)}")
            continue
        kind = re.search(r"DHCP-Message \(53\), length 1: (\w+)", p)
        what = bootp.group(3) + (f" ({kind.group(1)})" if kind else "")
        out.append(ends + f"{bootp.group(1)} > {bootp.group(2)}  {what}, flags [{bootp.group(4)}]")
    return out


# Every boot of this run, for the summary at its end (conftest.py).
RESULTS = []


class BootSite:
    def __init__(self, lab, tmp):
        self.lab, self.tmp = lab, Path(tmp)
        self.near, self.far = lab.switch("near"), lab.switch("far")
        self.srv, self.rly = lab.host("srv"), lab.host("rly")
        lab.attach(self.near, self.srv, SERVER_NEAR + "/24")
        lab.attach(self.far, self.rly, RELAY_FAR + "/24")
        lab.link(self.rly, self.srv, RELAY_LINK + "/24", SERVER_LINK + "/24")
        self.srv.route("10.64.3.0/24", via=RELAY_LINK)
        self.rly.run(["sysctl", "-qw", "net.ipv4.ip_forward=1"], check=True)
        self.tftp_dir = self.tmp / "tftp"
        self.tftp_dir.mkdir(parents=True)
        os.chmod(self.tftp_dir, 0o755)
        boot = self.tftp_dir / BOOT_FILE
        boot.write_text(BOOT_SCRIPT)
        os.chmod(boot, 0o644)
        self.table = self.tmp / "bootptab"
        self.table.write_text(host_table(self.tftp_dir))
        self.sb = Sandbox(self.tmp / "sandbox")
        self.sb.dir("/run")   # the daemons' pid files
        node = socket.gethostname()
        # hostcfgd answers for "bootsrv"; the relay's own address is its node name's.
        self.sb.file("/etc/hosts", f"127.0.0.1 localhost\n{SERVER_LINK} bootsrv\n{RELAY_LINK} {node}\n")
        self.sb.file("/etc/resolv.conf", "nameserver 127.0.0.1\n")
        self.log = self.sb.syslog()
        self.daemons = []
        self.server = self._start(self.srv, [kitlib.binary("hostcfgd"), "-s", "-d", "3", "-h", "bootsrv",
                                             str(self.table), str(self.tmp / "dump")])
        self.server.wait_output(r"read \d+ entries")
        wait_udp(self.srv, 67)
        self.relay = self._start(self.rly, [kitlib.binary("hostcfgrelay"), "-s", "-d", "3", SERVER_LINK])
        wait_udp(self.rly, 67)
        self.tftpd = self._start(self.srv, [TFTPD, "-L", "-4", "-v", "-v", "-v", "-a", "0.0.0.0:69",
                                            "-s", str(self.tftp_dir)])
        wait_udp(self.srv, 69)

    def _start(self, host, argv):
        d = self.sb.daemon(argv, host=host).start()
        self.daemons.append(d)
        return d

    def close(self):
        for d in reversed(self.daemons):
            d.stop()
        self.sb.close()

    def reads_from(self, ip):
        rx = re.compile(rf"RRQ from {re.escape(ip)} filename (\S+)")
        return [m.group(1) for l in self.log.lines("in.tftpd") for m in [rx.search(l.text)] if m]

    def boot(self, fw, path, seconds=VM_SECONDS):
        """Boot fw's VM on path until it made the TFTP read requests that
        show it booted (expected_reads) or `seconds` passed; the VM is killed
        either way."""
        until_reads = len(expected_reads(fw, path))
        mac, ip, _gw, _server = client(fw, path)
        seg = self.near if path == "near" else self.far
        tap = f"tap{fw.index}{path[0]}"
        seg.ip("tuntap", "add", "dev", tap, "mode", "tap")
        seg.ip("link", "set", tap, "master", "br0", "up")
        run_dir = self.tmp / f"vm-{fw.name}-{path}"
        run_dir.mkdir()
        argv = [QEMU, "-machine", "q35", "-accel", "tcg", "-m", "256", "-nodefaults", "-display", "none",
                "-no-reboot", "-serial", f"file:{run_dir / 'console'}", "-monitor", "none",
                "-netdev", f"tap,id=n0,ifname={tap},script=no,downscript=no",
                        # iPXE's virtio ROMs are for the modern (virtio 1.0) device only.
                "-device", f"virtio-net-pci,disable-legacy=on,netdev=n0,mac={mac},romfile={fw.romfile},"
                "bootindex=1"]
        if fw.efi:
            vars_copy = run_dir / "vars.fd"
            shutil.copyfile(OVMF_VARS, vars_copy)
            argv += ["-drive", f"if=pflash,format=raw,unit=0,readonly=on,file={OVMF_CODE}",
                     "-drive", f"if=pflash,format=raw,unit=1,file={vars_copy}"]
        else:
            argv += ["-boot", "n"]
        result = BootResult(fw.name, path, ip)
        dump = qemu = None
        try:
            with open(run_dir / "exchange", "w") as dout, open(run_dir / "qemu.out", "w") as qout:
                dump = seg.popen(["tcpdump", "-i", "br0", "-n", "-e", "-l", "-vv",
                                  "udp port 67 or udp port 68 or udp port 69"],
                                 stdout=dout, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
                start = time.monotonic()
                result.started = time.time()
                qemu = seg.popen(argv, stdout=qout, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
                deadline = start + seconds
                while time.monotonic() < deadline and qemu.poll() is None:
                    for name in self.reads_from(ip)[len(result.reads):]:
                        result.reads.append((time.monotonic() - start, name))
                    if len(result.reads) >= until_reads:
                        break
                    time.sleep(0.05)
                # The capture of those reads may lag the log a little.
                exchange = run_dir / "exchange"
                settle = time.monotonic() + 2
                while exchange.read_text(errors="replace").count(" RRQ ") < len(result.reads) and \
                        time.monotonic() < settle:
                    time.sleep(0.05)
        finally:
            for proc in (qemu, dump):
                if proc is not None and proc.poll() is None:
                    proc.terminate()
                    try:
                        proc.wait(timeout=10)
                    except subprocess.TimeoutExpired:
                        proc.kill()
                        proc.wait()
            seg.ip("link", "del", tap, check=False)
        result.exchange = (run_dir / "exchange").read_text(errors="replace")
        console = run_dir / "console"
        result.console = console.read_text(errors="replace") if console.exists() else ""
        result.qemu_output = (run_dir / "qemu.out").read_text(errors="replace")
        return result
