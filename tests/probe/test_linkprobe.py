"""linkprobe end to end: probes of the Linux kernel's ARP and ICMP in peer
namespaces, the frames it puts on the wire (seen by tcpdump in the peer),
its output styles, exit statuses and the identity it runs under."""
import re
import signal
import struct
import subprocess
import time

import pytest

import kitlib
from kitlib.daemon import Daemon
from kitlib.lab import Lab

WAIT = "50000"    # microseconds per receive window: the lab answers in well under that
REPLY_LINE = re.compile(
    r"^42 bytes from ([0-9a-f:]{17}) \((10\.77\.0\.2)\): index=(\d+) time=([\d.]+) (nsec|usec|msec)$")
SCALE = {"nsec": 1e-9, "usec": 1e-6, "msec": 1e-3}


@pytest.fixture(scope="module")
def pair():
    """a (the prober, 10.77.0.1) and b (10.77.0.2) on one veth pair; b answers
    echo requests sent to the broadcast address too."""
    kitlib.require_root()
    with Lab() as lab:
        a, b = lab.host("a"), lab.host("b")
        ia, ib = lab.link(a, b, "10.77.0.1/24", "10.77.0.2/24")
        b.run(["sysctl", "-qw", "net.ipv4.icmp_echo_ignore_broadcasts=0"], check=True)
        yield a, b, ia, ib


def probe(host, *args, timeout=20):
    return host.run([kitlib.binary("linkprobe"), *args], timeout=timeout)


class Tcpdump:
    """tcpdump in a lab host writing the frames that match a filter to a file."""

    def __init__(self, host, ifname, path, count, expression):
        self.path = path
        self.d = Daemon(host.prefix + ["tcpdump", "-i", ifname, "-n", "-U", "-Z", "root",
                                       "-w", str(path), "-c", str(count), expression]).start()
        self.d.wait_output(r"listening on", timeout=10)

    def frames(self, timeout=10):
        rc = self.d.wait(timeout)
        assert rc == 0, self.d.stderr
        data = self.path.read_bytes()
        magic, _, _, _, _, _, linktype = struct.unpack("<IHHiIII", data[:24])
        assert magic == 0xa1b2c3d4 and linktype == 1
        frames, at = [], 24
        while at < len(data):
            _, _, incl, orig = struct.unpack("<IIII", data[at:at + 16])
            frames.append((orig, data[at + 16:at + 16 + incl]))
            at += 16 + incl
        return frames


def mac_bytes(text):
    return bytes(int(x, 16) for x in text.split(":"))


def ip_bytes(text):
    return bytes(int(x) for x in text.split("."))


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    s = sum(struct.unpack(f"!{len(data) // 2}H", data))
    while s >> 16:
        s = (s & 0xffff) + (s >> 16)
    return s


def test_ip_probe_of_a_neighbour_gets_one_reply_per_probe(pair):
    a, b, ia, ib = pair
    started = time.monotonic()
    r = probe(a, "-c", "4", "-w", WAIT, "10.77.0.2")
    # Replies do not shorten a window: each probe leaves a full wait after the last.
    assert time.monotonic() - started >= 4 * int(WAIT) / 1e6
    assert r.returncode == 0, r.stderr
    lines = r.stdout.split("\n")
    assert lines[0] == "LINKPROBE 10.77.0.2"
    replies = [REPLY_LINE.match(line) for line in lines[1:5]]
    assert all(replies), r.stdout
    assert {m.group(1) for m in replies} == {b.mac(ib)}
    assert [int(m.group(3)) for m in replies] == [0, 1, 2, 3]
    rtts = [float(m.group(4)) * SCALE[m.group(5)] for m in replies]
    assert all(0 < t < 0.05 for t in rtts), rtts
    assert lines[5:8] == ["", "--- 10.77.0.2 statistics ---",
                          "4 packets transmitted, 4 packets received,   0% unanswered (0 extra)"]
    mn, avg, mx, sd = map(float, re.match(
        r"rtt min/avg/max/std-dev = ([\d.]+)/([\d.]+)/([\d.]+)/([\d.]+) ms$", lines[8]).groups())
    assert mn <= avg <= mx < 50 and sd >= 0
    assert lines[9:] == [""]


def test_absent_address_times_out_without_rtt_line(pair):
    a, _, _, _ = pair
    r = probe(a, "-c", "3", "-w", WAIT, "10.77.0.99")
    assert r.returncode == 1
    assert r.stdout == ("LINKPROBE 10.77.0.99\nTimeout\nTimeout\nTimeout\n\n"
                        "--- 10.77.0.99 statistics ---\n3 packets transmitted, 0 packets received, "
                        "100% unanswered (0 extra)\n\n")


def test_reply_limit_stops_after_the_first_reply(pair):
    a, _, _, _ = pair
    r = probe(a, "-C", "1", "-c", "5", "-w", WAIT, "10.77.0.2")
    assert r.returncode == 0
    assert "1 packets transmitted, 1 packets received" in r.stdout
    assert len([line for line in r.stdout.splitlines() if REPLY_LINE.match(line)]) == 1


@pytest.mark.parametrize("target, expected, status", [
    ("10.77.0.2", "!!!\t  0% packet loss (0 extra)\n", 0),
    ("10.77.0.99", "...\t100% packet loss (0 extra)\n", 1),
])
def test_dots_style(pair, target, expected, status):
    a, _, _, _ = pair
    r = probe(a, "-D", "-c", "3", "-w", WAIT, target)
    assert (r.returncode, r.stdout) == (status, expected)


def test_raw_styles_of_both_modes(pair):
    a, b, _, ib = pair
    mac = b.mac(ib)
    for args, out in ((["-r"], mac), (["-R"], "10.77.0.2"), (["-r", "-R"], f"{mac} 10.77.0.2"),
                      (["-R", "-r"], f"{mac} 10.77.0.2")):
        r = probe(a, *args, "-c", "2", "-w", WAIT, "10.77.0.2")
        assert (r.returncode, r.stdout) == (0, f"{out}\n{out}\n"), args
    r = probe(a, "-r", "-c", "1", "-w", WAIT, mac)
    assert (r.returncode, r.stdout) == (0, "10.77.0.2\n")
    r = probe(a, "-q", "-c", "1", "-w", WAIT, "10.77.0.2")
    assert (r.returncode, r.stdout) == (0, "")


def test_mac_probe_of_a_neighbour_is_counted(pair):
    a, b, _, ib = pair
    mac = b.mac(ib)
    r = probe(a, "-c", "3", "-w", WAIT, mac)
    assert r.returncode == 0, r.stderr
    lines = r.stdout.splitlines()
    assert lines[0] == f"LINKPROBE {mac}"
    for seq, line in enumerate(lines[1:4]):
        assert re.match(rf"^42 bytes from 10\.77\.0\.2 \({mac}\): icmp_seq={seq} time=[\d.]+ "
                        r"(nsec|usec|msec)$", line), line
    assert f"--- {mac} statistics ---" in lines
    assert "3 packets transmitted, 3 packets received,   0% unanswered (0 extra)" in lines


def test_mac_probe_ignores_replies_from_another_mac(pair):
    a, _, _, _ = pair
    r = probe(a, "-c", "2", "-w", WAIT, "02:00:00:00:00:99")
    assert r.returncode == 1
    assert "2 packets transmitted, 0 packets received" in r.stdout


@pytest.mark.parametrize("args, message", [
    (["-t", "02:00:00:00:00:02", "-T", "10.77.0.2"], "linkprobe: -T can only be used in MAC ping mode\n"),
    (["-T", "10.77.0.2", "-t", "02:00:00:00:00:02"], "linkprobe: -t can only be used in IP ping mode\n"),
    (["-T", "10.77.0.2", "-U"], "linkprobe: -U can only be used in IP ping mode\n"),
])
def test_mode_conflicts_are_refused(pair, args, message):
    a, _, _, _ = pair
    r = probe(a, *args, "-c", "1", "10.77.0.2")
    assert (r.returncode, r.stderr, r.stdout) == (1, message, "")


def test_unsolicited_before_mac_target_is_accepted(pair):
    a, b, _, ib = pair
    r = probe(a, "-U", "-T", "10.77.0.2", "-c", "1", "-w", WAIT, b.mac(ib))
    assert r.returncode == 0, r.stderr


def test_arp_probe_frames_on_the_wire(pair, tmp_path):
    a, b, ia, ib = pair
    mac_a, mac_b = a.mac(ia), b.mac(ib)
    cases = [
        ([], "ff:ff:ff:ff:ff:ff", 1, "10.77.0.1", "00:00:00:00:00:00"),
        (["-P", "-U", "-S", "10.77.0.5", "-t", mac_b], mac_b, 2, "10.77.0.5", "ff:ff:ff:ff:ff:ff"),
        (["-0"], "ff:ff:ff:ff:ff:ff", 1, "0.0.0.0", "00:00:00:00:00:00"),
    ]
    for n, (args, dst, op, spa, tha) in enumerate(cases):
        dump = Tcpdump(b, ib, tmp_path / f"arp{n}.pcap", 2, f"arp and ether src {mac_a}")
        probe(a, *args, "-c", "2", "-w", "10000", "10.77.0.2")
        frames = dump.frames()
        assert len(frames) == 2
        for wire, f in frames:
            assert wire == 42 and len(f) == 42
            assert f[0:6] == mac_bytes(dst) and f[6:12] == mac_bytes(mac_a)
            assert f[12:14] == b"\x08\x06"
            assert f[14:22] == struct.pack("!HHBBH", 1, 0x0800, 6, 4, op)
            assert f[22:28] == mac_bytes(mac_a) and f[28:32] == ip_bytes(spa)
            assert f[32:38] == mac_bytes(tha) and f[38:42] == ip_bytes("10.77.0.2")


def test_icmp_probe_frames_on_the_wire(pair, tmp_path):
    a, b, ia, ib = pair
    mac_a, mac_b = a.mac(ia), b.mac(ib)
    dump = Tcpdump(b, ib, tmp_path / "icmp.pcap", 3, "icmp[icmptype] == 8")
    probe(a, "-T", "10.77.0.2", "-c", "3", "-w", "10000", mac_b)
    frames = dump.frames()
    idents = []
    for seq, (wire, f) in enumerate(frames):
        assert wire == 42 and len(f) == 42
        assert f[0:6] == mac_bytes(mac_b) and f[6:12] == mac_bytes(mac_a) and f[12:14] == b"\x08\x00"
        ver, tos, total, ident, frag, ttl, proto = struct.unpack("!BBHHHBB", f[14:24])
        assert (ver, tos, total, frag, ttl, proto) == (0x45, 0, 28, 0, 64, 1)
        assert f[26:30] == ip_bytes("10.77.0.1") and f[30:34] == ip_bytes("10.77.0.2")
        assert checksum(f[14:34]) == 0xffff and checksum(f[34:42]) == 0xffff
        itype, code, _, icmp_id, icmp_seq = struct.unpack("!BBHHH", f[34:42])
        assert (itype, code, icmp_seq) == (8, 0, seq)
        assert icmp_id == ident
        idents.append(icmp_id)
    # Identifiers are the low 16 bits of an unseeded rand(): the same every run.
    assert idents == [1804289383 & 0xffff, 846930886 & 0xffff, 1681692777 & 0xffff]


def test_runs_as_nobody_once_the_capture_is_open_and_stops_on_sigint(pair):
    a, _, _, _ = pair
    d = Daemon(a.prefix + [kitlib.binary("linkprobe"), "-w", "5000000", "10.77.0.2"]).start()
    try:
        d.wait_output(r"index=0", stream="stdout", timeout=10)

        def ids():
            with open(f"/proc/{d.pid}/status") as f:
                fields = dict(line.split(":", 1) for line in f if ":" in line)
            return fields["Uid"].split(), fields["Gid"].split(), fields["Groups"].split()

        uid, gid, groups = ids()
        assert uid == ["65534"] * 4 and gid == ["65534"] * 4 and groups == []
        d.send_signal(signal.SIGINT)
        assert d.wait(timeout=5) == 0
    finally:
        d.stop()
    assert "1 packets transmitted, 1 packets received" in d.stdout


def test_duplicate_detection_and_extra_replies():
    kitlib.require_root()
    with Lab() as lab:
        a, b, c = lab.host("a"), lab.host("b"), lab.host("c")
        sw = lab.switch("sw")
        lab.attach(sw, a, "10.77.0.1/24")
        lab.attach(sw, b, "10.77.0.2/24")
        ic = lab.attach(sw, c, "10.77.0.2/24")   # a second host claiming b's address

        r = probe(a, "-d", "-w", WAIT, "10.77.0.2")
        assert r.returncode == 1, r.stdout
        assert "3 packets transmitted, 6 packets received,   0% unanswered (3 extra)" in r.stdout

        c.ip("addr", "del", "10.77.0.2/24", "dev", ic)
        r = probe(a, "-d", "-w", WAIT, "10.77.0.2")
        assert r.returncode == 0, r.stdout
        assert "3 packets transmitted, 3 packets received" in r.stdout


def test_command_line_messages_before_any_probe():
    prog = kitlib.binary("linkprobe")
    r = subprocess.run([prog, "10.0.0.1", "--help"], capture_output=True, text=True)
    assert r.returncode == 0 and "\nOptions:\n" in r.stdout
    r = subprocess.run([prog, "-i", "em0:1", "10.0.0.1"], capture_output=True, text=True)
    assert r.returncode == 1 and "Use -I if you really mean it" in r.stderr
    r = subprocess.run([prog, "-s", "nonsense", "10.0.0.1"], capture_output=True, text=True)
    assert (r.returncode, r.stderr) == (1, "linkprobe: Weird MAC addr nonsense\n")
    r = subprocess.run([prog], capture_output=True, text=True)
    assert r.returncode == 1 and r.stdout.startswith("usage: linkprobe")


COUNT_RANGE = "not a whole number from 0 to 4294967295\n"
SECONDS_RANGE = "not a number of seconds from 0 to 4294.967295\n"


@pytest.mark.parametrize("args, message", [
    (["-c", "abc"], "linkprobe: -c abc: " + COUNT_RANGE),
    (["-c", "-1"], "linkprobe: -c -1: " + COUNT_RANGE),
    (["-C", "2x"], "linkprobe: -C 2x: " + COUNT_RANGE),
    (["-C", "4294967296"], "linkprobe: -C 4294967296: " + COUNT_RANGE),
    (["-w", ""], "linkprobe: -w : " + COUNT_RANGE),
    (["-w", "1e6"], "linkprobe: -w 1e6: " + COUNT_RANGE),
    (["-W", "soon"], "linkprobe: -W soon: " + SECONDS_RANGE),
    (["-W", "-0.5"], "linkprobe: -W -0.5: " + SECONDS_RANGE),
    (["-W", "5000"], "linkprobe: -W 5000: " + SECONDS_RANGE),
])
def test_bad_numbers_are_refused_naming_the_option(args, message):
    r = subprocess.run([kitlib.binary("linkprobe"), *args, "10.0.0.1"], capture_output=True, text=True,
                       timeout=10)
    assert (r.returncode, r.stdout, r.stderr) == (1, "", message)


def test_version_and_unknown_long_options():
    prog = kitlib.binary("linkprobe")
    r = subprocess.run([prog, "-c", "abc", "--version"], capture_output=True, text=True, timeout=10)
    assert r.returncode == 0 and re.fullmatch(r"linkprobe \(netkit\) \S+\n", r.stdout), r.stdout
    r = subprocess.run([prog, "--count=3", "10.0.0.1"], capture_output=True, text=True, timeout=10)
    assert (r.returncode, r.stdout) == (1, "")
    assert r.stderr.startswith("linkprobe: unknown option '--count=3'\nusage: linkprobe")
    assert r.stderr.endswith("    --version            print the version and exit\n")
