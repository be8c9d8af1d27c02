"""A lab for arpwarden: the guard g and three hosts on one bridge, the pair
file at /etc/ethers, and /var/log and /var/run of the sandbox in test
directories, so the daemon runs with its fixed default paths."""
import os
import re
import signal
import struct
from pathlib import Path

import kitlib
from kitlib.daemon import Daemon

NET = "10.66.0"
GUARD_IP, A_IP, S_IP, B_IP = f"{NET}.1", f"{NET}.2", f"{NET}.3", f"{NET}.4"
# Listed in the pair file, but no host holds it: only the guard answers.
ABSENT_IP, ABSENT_MAC = f"{NET}.9", "02:00:00:00:00:09"
FAKE = "de:ad:be:ef:00:01"
BCAST = "ff:ff:ff:ff:ff:ff"
ZERO = "00:00:00:00:00:00"
TOOL = str(Path(__file__).with_name("arp_tool.py"))


def mac_bytes(text):
    return bytes(int(x, 16) for x in text.split(":"))


def ip_bytes(text):
    return bytes(int(x) for x in text.split("."))


def arp_frame(op, eth_dst, eth_src, sender_mac, sender_ip, target_mac, target_ip):
    return (mac_bytes(eth_dst) + mac_bytes(eth_src) + b"\x08\x06" +
            struct.pack("!HHBBH", 1, 0x0800, 6, 4, op) +
            mac_bytes(sender_mac) + ip_bytes(sender_ip) + mac_bytes(target_mac) + ip_bytes(target_ip))


def decode(frame):
    """(op, eth_dst, eth_src, sender_mac, sender_ip, target_mac, target_ip)"""
    mac = lambda b: ":".join(f"{x:02x}" for x in b)
    ip = lambda b: ".".join(str(x) for x in b)
    op = struct.unpack("!H", frame[20:22])[0]
    return (op, mac(frame[0:6]), mac(frame[6:12]), mac(frame[22:28]), ip(frame[28:32]),
            mac(frame[32:38]), ip(frame[38:42]))


class Capture:
    """tcpdump in a lab host, writing ARP frames to a file as they come."""

    def __init__(self, host, ifname, path):
        self.path = path
        self.d = Daemon(host.prefix + ["tcpdump", "-i", ifname, "-n", "-U", "-Z", "root",
                                       "-w", str(path), "arp"]).start()
        self.d.wait_output(r"listening on", timeout=10)

    def frames(self):
        data = self.path.read_bytes() if self.path.exists() else b""
        out, at = [], 24
        while at + 16 <= len(data):
            incl = struct.unpack("<IIII", data[at:at + 16])[2]
            if at + 16 + incl > len(data):
                break
            out.append(decode(data[at + 16:at + 16 + incl]))
            at += 16 + incl
        return out

    def wait_for(self, frame, timeout=5.0):
        return kitlib.wait_until(lambda: frame in self.frames(), timeout,
                                 what=f"frame {frame} in the capture")

    def stop(self):
        self.d.stop(signal.SIGINT)


class GuardLab:
    def __init__(self, lab, sandbox):
        kitlib.require_tool("tcpdump")
        self.lab, self.sb = lab, sandbox
        seg = lab.switch("seg")
        self.g, self.a, self.s, self.b = (lab.host(n) for n in ("g", "a", "s", "b"))
        self.ifg = lab.attach(seg, self.g, GUARD_IP + "/24")
        self.ifa = lab.attach(seg, self.a, A_IP + "/24")
        self.ifs = lab.attach(seg, self.s, S_IP + "/24")
        self.ifb = lab.attach(seg, self.b, B_IP + "/24")
        self.mac_g, self.mac_a = self.g.mac(self.ifg), self.a.mac(self.ifa)
        self.mac_s, self.mac_b = self.s.mac(self.ifs), self.b.mac(self.ifb)
        self.logdir = sandbox.dir("/var/log")
        self.rundir = sandbox.dir("/var/run")
        self.ethers = sandbox.file("/etc/ethers", self.ethers_text())
        self.daemon = None

    def ethers_text(self, extra=""):
        # Both field orders, a comment and a '+' line.
        return (f"# pairs of the lab\n{self.mac_a} {A_IP}\n{B_IP}\t{self.mac_b}   # b\n"
                f"+ignored\n{ABSENT_MAC} {ABSENT_IP}\n{extra}")

    @property
    def log_path(self):
        return self.logdir / f"arpwarden_{self.ifg}.log"

    @property
    def pid_path(self):
        return self.rundir / f"arpwarden_{self.ifg}.pid"

    def argv(self, *opts, foreground=True, fake=True):
        return ([kitlib.binary("arpwarden")] + (["-d"] if foreground else []) +
                (["-m", FAKE] if fake else []) + list(opts) + [self.ifg])

    def start(self, *opts, foreground=True, fake=True):
        self.daemon = self.sb.daemon(self.argv(*opts, foreground=foreground, fake=fake), host=self.g).start()
        self.wait_log(rf" notice {re.escape(self.ifg)} ")
        return self.daemon

    def log(self):
        return self.log_path.read_text() if self.log_path.exists() else ""

    def log_lines(self):
        """Log lines without their 16-character time stamp."""
        return [l[16:] for l in self.log().splitlines()]

    def wait_log(self, pattern, timeout=5.0, after=0):
        """Waits for a log line matching pattern, beyond the first `after` lines."""
        rx = re.compile(pattern)

        def found():
            for line in self.log().splitlines()[after:]:
                if rx.search(line):
                    return line
            return None
        what = f"{pattern!r} in {self.log_path.name}"
        if self.daemon is not None and not self.daemon.running():
            what += f" (daemon exited; stderr: {self.daemon.stderr[-500:]})"
        return kitlib.wait_until(found, timeout, what=what)

    def poke(self, host, addr, src=None):
        """Makes the host's kernel resolve addr: it broadcasts an ARP request."""
        host.run(["/usr/bin/python3", TOOL, "poke", addr] + ([src] if src else []), check=True)

    def send(self, host, ifname, *frames):
        host.run(["/usr/bin/python3", TOOL, "send", ifname] + [f.hex() for f in frames], check=True)

    def marker(self):
        """A good request from b: the guard takes it after all earlier frames."""
        self.send(self.b, self.ifb, arp_frame(1, BCAST, self.mac_b, self.mac_b, B_IP, ZERO, A_IP))

    def marker_frame(self):
        return decode(arp_frame(1, BCAST, self.mac_b, self.mac_b, B_IP, ZERO, A_IP))

    def sync(self):
        """Returns once the guard has handled every frame sent before: a frame
        it only warns about (an ARP hardware type of its own each time),
        which touches no counter."""
        self._syncs = getattr(self, "_syncs", 0) + 1
        hw = 0x100 + self._syncs
        frame = bytearray(arp_frame(1, BCAST, self.mac_b, self.mac_b, B_IP, ZERO, A_IP))
        frame[14:16] = struct.pack("!H", hw)
        self.send(self.b, self.ifb, bytes(frame))
        self.wait_log(rf"warning wrong hw address: 0x{hw:x}$")

    def statistics(self):
        """SIGUSR1 once every frame sent before is handled; returns the report
        as a dict."""
        self.sync()
        start = len(self.log().splitlines())
        self.daemon.send_signal(signal.SIGUSR1)
        self.wait_log(r"Received/Dropped packets", after=start)
        stats = {}
        for line in self.log_lines()[start:]:
            m = re.match(r"info (.*?) (\d+(?:/\d+)*) $", line)
            if m:
                stats[m.group(1)] = m.group(2)
        return stats

    def neigh(self, host, ifname, addr):
        out = host.run(["ip", "neigh", "show", addr, "dev", ifname]).stdout
        m = re.search(r"lladdr ([0-9a-f:]{17})", out)
        return m.group(1) if m else None

    def wait_neigh(self, host, ifname, addr, mac, timeout=5.0):
        return kitlib.wait_until(lambda: self.neigh(host, ifname, addr) == mac, timeout,
                                 what=f"{addr} at {mac} in {host.name}'s neighbour table "
                                      f"(now {self.neigh(host, ifname, addr)})")


def kill_leftover(pid_path):
    """Ends a guard that a failed test left running detached (its pid file
    names it and it is an arpwarden)."""
    try:
        pid = int(pid_path.read_text())
        with open(f"/proc/{pid}/comm") as f:
            if f.read().strip() != "arpwarden":
                return
        os.kill(pid, signal.SIGKILL)
    except (OSError, ValueError):
        pass


def dead_pid():
    """The id of a process that has just exited."""
    import subprocess
    p = subprocess.Popen(["true"])
    p.wait()
    return p.pid


def process_gone(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            return "State:\tZ" in f.read()
    except FileNotFoundError:
        return True


def wait_gone(pid, timeout=5.0):
    kitlib.wait_until(lambda: process_gone(pid), timeout, what=f"process {pid} to end")
