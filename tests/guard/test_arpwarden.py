"""arpwarden end to end: the Linux kernel's ARP in peer namespaces and raw
frames ask; the guard answers offenders with counter-replies, which peers'
neighbour tables and tcpdump show; its log, pid file and signals."""
import os
import re
import signal
import subprocess

import pytest

import kitlib
from guard_lab import A_IP, ABSENT_IP, B_IP, BCAST, FAKE, S_IP, ZERO, Capture, arp_frame, dead_pid, wait_gone


def test_listed_host_asking_for_listed_address_is_untouched(gl):
    gl.start("-v")
    gl.poke(gl.a, B_IP)
    gl.wait_neigh(gl.a, gl.ifa, B_IP, gl.mac_b)
    stats = gl.statistics()
    assert int(stats["Good MAC-IP pairs"]) >= 1
    assert stats["Bad MAC-IP pairs"] == "0"
    assert not [l for l in gl.log_lines() if l.startswith("notice xxxx:")]
    assert gl.neigh(gl.a, gl.ifa, B_IP) == gl.mac_b


def test_unlisted_host_gets_counter_replies_and_the_fake_mac(gl, tmp_path):
    cap = Capture(gl.s, gl.ifs, tmp_path / "s.pcap")
    gl.start("-v")
    gl.poke(gl.s, ABSENT_IP)
    gl.wait_neigh(gl.s, gl.ifs, ABSENT_IP, FAKE)
    pair = rf"{re.escape(gl.mac_s)} +{re.escape(S_IP)} +{re.escape(ABSENT_IP)}"
    gl.wait_log(rf"notice bnew: {pair}")
    gl.wait_log(rf"notice xxxx: {pair}")

    # Two replies for the asked address, one for the sender's own.
    asked = (2, gl.mac_s, FAKE, FAKE, ABSENT_IP, gl.mac_s, S_IP)
    own = (2, gl.mac_s, FAKE, FAKE, S_IP, gl.mac_s, S_IP)
    cap.wait_for(own)
    gl.marker()
    cap.wait_for(gl.marker_frame())
    cap.stop()
    from_guard = [f for f in cap.frames() if f[2] == FAKE]
    assert from_guard == [asked, asked, own]

    stats = gl.statistics()
    assert stats["New MAC-IP pairs"] == "1" and stats["Bad MAC-IP pairs"] == "1"
    lines = gl.log_lines()
    assert any(re.match(rf"info dump: 001 {re.escape(gl.mac_s)} {re.escape(S_IP)} +1 \d+$", l) for l in lines)


def test_spaced_burst_outlasts_the_owners_reply(gl):
    # a answers for itself at once; the kernel of s keeps that answer for
    # its lock time (1 s), so only a copy sent later than that sticks.
    gl.start("-n", "3", "-t", "700")
    gl.poke(gl.s, A_IP)
    gl.wait_neigh(gl.s, gl.ifs, A_IP, gl.mac_a)
    gl.wait_neigh(gl.s, gl.ifs, A_IP, FAKE, timeout=5)


def test_read_only_logs_the_same_but_sends_nothing(gl, tmp_path):
    cap = Capture(gl.s, gl.ifs, tmp_path / "s.pcap")
    gl.start("-v", "-r")
    assert re.search(r" \(4 pairs\) fake de:ad:be:ef:00:01 RO mode $", gl.log(), re.M)
    gl.poke(gl.s, ABSENT_IP)
    pair = rf"{re.escape(gl.mac_s)} +{re.escape(S_IP)} +{re.escape(ABSENT_IP)}"
    gl.wait_log(rf"notice bnew: {pair}")
    gl.wait_log(rf"notice xxxx: {pair}")
    stats = gl.statistics()  # the marker is handled after the whole burst
    assert stats["Bad MAC-IP pairs"] != "0"
    cap.wait_for(gl.marker_frame())
    cap.stop()
    assert [f for f in cap.frames() if f[2] == FAKE or f[0] == 2] == []
    assert gl.neigh(gl.s, gl.ifs, ABSENT_IP) != FAKE


def test_broadcast_fix_restores_the_listed_owner(gl, tmp_path):
    cap = Capture(gl.b, gl.ifb, tmp_path / "b.pcap")
    gl.start("-v", "-z")
    # s claims a's address while asking for the guard's.
    gl.send(gl.s, gl.ifs, arp_frame(1, BCAST, gl.mac_s, gl.mac_s, A_IP, ZERO, B_IP))
    gl.wait_log(rf"notice bmac: {re.escape(gl.mac_s)} +{re.escape(A_IP)} +{re.escape(B_IP)}")
    fix = (1, BCAST, gl.mac_a, gl.mac_a, A_IP, ZERO, A_IP)
    cap.wait_for(fix)
    cap.stop()
    assert cap.frames().count(fix) == 1


def test_sigusr1_reports_at_once_on_a_quiet_network(gl):
    gl.start()
    before = gl.log()
    gl.daemon.send_signal(signal.SIGUSR1)
    # No frame comes: the report must not wait for one.
    gl.wait_log(r"Received/Dropped packets \d+/0 $", timeout=1.0)
    text = gl.log_lines()[len(before.splitlines()):]
    assert text[0] == "info Current MAC-IP table (4 pairs) "
    assert text[1] == f"info dump: {gl.mac_g} 10.66.0.1 0.0.0.0"
    assert text[5] == "info Bad MAC-IP buffer (10 pairs) "
    assert text[6] == "info ARP statistics: "
    assert "info Total ARP who-has packets 0 " in text
    assert "info PCAP statistics: " in text


def test_signals_on_a_quiet_network_are_none_of_them_lost(gl):
    # Each signal is acted on within a second, one after the other, with no
    # frame on the segment to wake the capture.
    gl.start()
    for n in range(1, 6):
        sig, line = ((signal.SIGUSR1, r"Received/Dropped packets") if n % 2 else
                     (signal.SIGHUP, r"notice MAC-IP file rescanned: /etc/ethers"))
        start = len(gl.log().splitlines())
        gl.daemon.send_signal(sig)
        gl.wait_log(line, timeout=1.0, after=start)


@pytest.mark.parametrize("sig,status", [(signal.SIGTERM, 15), (signal.SIGINT, 2)])
def test_signal_ends_the_daemon_with_its_number(gl, sig, status):
    d = gl.start("-v")
    assert gl.pid_path.read_text() == f"{d.pid}\n"
    assert d.stop(sig) == status
    assert not gl.pid_path.exists()
    assert gl.log_lines()[-2:] == [f"notice SIGNAL received {status}",
                                   f"notice Exit on reason {status} (pid: {d.pid}) "]


def test_daemon_detaches_and_leaves_on_sigterm(gl):
    d = gl.start(foreground=False, fake=False)
    assert d.wait() == 0  # the parent
    pid = int(gl.pid_path.read_text())
    assert pid != d.pid
    assert re.search(rf" notice {gl.ifg} {gl.mac_g} 10\.66\.0\.1 \(4 pairs\) fake de:ad(:[0-9a-f]{{2}}){{4}} $",
                     gl.log())
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    assert fields[3] == str(pid)  # session leader
    os.kill(pid, signal.SIGTERM)
    wait_gone(pid)
    kitlib.wait_until(lambda: not gl.pid_path.exists(), what="pid file removed")


def test_stale_pid_file_is_replaced(gl):
    stale = dead_pid()
    gl.pid_path.write_text(f"{stale}\n")
    d = gl.start()
    assert f"warning Removing stale pid: {stale} " in gl.log_lines()
    assert gl.pid_path.read_text() == f"{d.pid}\n"


@pytest.mark.parametrize("case", ["pid0", "pid_negative", "running", "user", "user_too_long", "template"])
def test_start_is_refused(gl, case):
    argv = gl.argv()
    if case in ("pid0", "pid_negative"):
        gl.pid_path.write_text("0\n" if case == "pid0" else "-1\n")
        expect = f"error Wrong pid file found: /var/run/arpwarden_{gl.ifg}.pid "
    elif case == "running":
        gl.pid_path.write_text(f"{os.getpid()}\n")
        expect = f"error Already running, pid: {os.getpid()} "
    elif case == "user":
        argv = gl.argv("-s", "no-such-account")
        expect = "error Invalid user no-such-account"
    elif case == "user_too_long":
        # Cut to 15 characters the name would be another account's.
        gl.sb.add_user("guardaccount015", 3015, 3015)
        argv = gl.argv("-s", "guardaccount015x")
        expect = "error Invalid user guardaccount015x"
    else:
        argv = gl.argv("-m", "de:ad:xx:xx:xx:xy")
        expect = None
    r = gl.sb.run(argv, host=gl.g, timeout=10)
    assert r.returncode == 1, r.stderr
    if expect is None:
        assert "fake MAC template de:ad:xx:xx:xx:xy does not give a MAC address" in r.stderr
        assert not gl.log_path.exists()
    else:
        assert expect in gl.log_lines()


@pytest.mark.parametrize("user", ["nobody", None])
def test_sighup_rereads_the_pair_file(gl, user):
    opts = ["-v"] + (["-s", user] if user else [])
    d = gl.start(*opts)
    if user:
        gl.wait_log(r"notice Running as uid/gid: 65534/65534")
        with open(f"/proc/{d.pid}/status") as f:
            uids = re.search(r"^Uid:\s+(.*)$", f.read(), re.M).group(1).split()
        assert uids == ["65534"] * 4

    # s is not listed yet: its request is bad.
    gl.poke(gl.s, ABSENT_IP)
    gl.wait_log(rf"notice xxxx: {re.escape(gl.mac_s)}")

    gl.ethers.write_text(gl.ethers_text(f"{gl.mac_s} {S_IP}\n"))
    start = len(gl.log().splitlines())
    d.send_signal(signal.SIGHUP)
    gl.marker()
    gl.wait_log(r"notice MAC-IP file rescanned: /etc/ethers", after=start)
    gl.marker()
    stats = gl.statistics()  # everything before is handled
    reopened = [l for l in gl.log_lines()[start:] if "Log file reopened:" in l]
    assert reopened == ([] if user else [f"notice Log file reopened: /var/log/arpwarden_{gl.ifg}.log"])

    gl.s.run(["ip", "neigh", "flush", "dev", gl.ifs])
    bad_before = stats["Bad MAC-IP pairs"]
    gl.poke(gl.s, ABSENT_IP)
    assert gl.statistics()["Bad MAC-IP pairs"] == bad_before

    assert d.stop() == 15
    if user:  # the pid file belongs to root
        assert gl.log_lines()[-1].startswith(f"notice unlink(/var/run/arpwarden_{gl.ifg}.pid): Permission denied")


def test_root_is_needed_even_for_help():
    kitlib.require_root()
    prog = kitlib.binary("arpwarden")
    r = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", prog, "-h"],
                       capture_output=True, text=True, timeout=10)
    assert (r.returncode, r.stdout, r.stderr) == (1, "", "error: must be run as root to init libnet\n")
    r = subprocess.run([prog, "-n", "5", "-h"], capture_output=True, text=True, timeout=10)
    assert r.returncode == 0 and "    -n <fakes>          fake replies number (5)\n" in r.stdout


def test_without_own_pair_an_empty_table_checks_against_nothing(gl):
    gl.ethers.write_text("# nothing listed\n")
    gl.start("-v", "-j")
    assert f" notice {gl.ifg} no MAC-IP pair at all (0 pairs) fake {FAKE} " in gl.log()
    # Even the guard host's own requests are strangers now.
    gl.poke(gl.g, A_IP)
    gl.wait_log(rf"notice bnew: {re.escape(gl.mac_g)} +10\.66\.0\.1 +{re.escape(A_IP)}")
