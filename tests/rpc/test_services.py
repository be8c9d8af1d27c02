"""The five services end to end with their real peers (rup, rusers, rwall,
rpcinfo) or small clients on the RPC library."""
import os
import re
import struct
import subprocess
import time

import pytest

import kitlib
from conftest import superserver_argv
from rpcwire import words

USER_PROCESS, LOGIN_PROCESS, DEAD_PROCESS, BOOT_TIME = 7, 6, 8, 2


def utmp_record(kind, user, line, host, when):
    """One glibc x86-64 login record (384 bytes)."""
    return struct.pack("<hxxi32s4s32s256shhiii16s20x", kind, 1000, line.encode(),
                       line[-4:].encode(), user.encode(), host.encode(), 0, 0, 0, when, 0,
                       b"")


# -- loadinfod

def test_rup_shows_this_hosts_load_and_uptime(rpc_host):
    kitlib.require_tool("rup")
    rpc_host.start_rpcbind()
    rpc_host.start_standalone("loadinfod")
    r = rpc_host.run(["rup", "127.0.0.1"])
    assert r.returncode == 0, r.stderr
    m = re.search(r"up\s+(.*?),\s+load\s+([\d.]+),?\s+([\d.]+),?\s+([\d.]+)", r.stdout)
    assert m, r.stdout
    uptime = float(open("/proc/uptime").read().split()[0])
    up = m.group(1)
    minutes = 0
    d = re.search(r"(\d+) days?", up)
    hm = re.search(r"(\d+):(\d+)", up)
    mins = re.search(r"(\d+) mins?", up)
    if d:
        minutes += int(d.group(1)) * 1440
    if hm:
        minutes += int(hm.group(1)) * 60 + int(hm.group(2))
    elif mins:
        minutes += int(mins.group(1))
    assert abs(minutes - uptime / 60) <= 2, (r.stdout, uptime)
    loads = [float(x) for x in m.groups()[1:]]
    host_loads = [float(x) for x in open("/proc/loadavg").read().split()[:3]]
    # the 15-minute average moves too slowly to drift between the readings
    assert abs(loads[2] - host_loads[2]) <= max(0.5, host_loads[2] * 0.2), (loads, host_loads)


def test_loadinfod_records_of_each_version(rpc_host):
    rpc_host.start_rpcbind()
    rpc_host.start_standalone("loadinfod")
    port = rpc_host.port_of(100001, 3)
    v = {n: words(bytes.fromhex(rpc_host.wire("call", port, 100001, n, 1)["body"]))
         for n in (1, 2, 3)}
    assert [len(v[1]), len(v[2]), len(v[3])] == [18, 24, 26]
    now = time.time()
    boot = now - float(open("/proc/uptime").read().split()[0])
    # version 2 and 3: boot time after the load averages; version 3 then curtime
    assert abs(v[2][21] - boot) < 5 and v[3][21] == v[2][21]
    assert abs(v[3][23] - now) < 5
    # one record behind all versions; asked one after the other, a refresh
    # may fall between, so the counters only grow: CPU times, context
    # switches, and output packets, the last field of each
    for a, b in ((1, 2), (2, 3)):
        assert all(x <= y for x, y in zip(v[a][:4], v[b][:4])), v
    assert 0 < v[2][17] <= v[3][17]
    assert 0 < v[1][17] <= v[2][23] <= v[3][25]
    disk = words(bytes.fromhex(rpc_host.wire("call", port, 100001, 2, 2)["body"]))
    assert disk in ([0], [1])
    r = rpc_host.wire("call", port, 100001, 4, 1)
    assert (r["accept"], r["low"], r["high"]) == (2, 1, 3)
    assert rpc_host.wire("call", port, 100001, 3, 9)["accept"] == 3  # PROC_UNAVAIL


# -- loginlistd

def test_rusers_lists_the_first_hundred_of_120_users(rpc_host):
    kitlib.require_tool("rusers")
    now = int(time.time())
    records = [utmp_record(BOOT_TIME, "reboot", "~", "", now - 9000),
               utmp_record(LOGIN_PROCESS, "LOGIN", "tty5", "", now - 8000),
               utmp_record(DEAD_PROCESS, "gone", "pts/77", "", now - 7000)]
    records += [utmp_record(USER_PROCESS, f"u{i:03d}", f"kitnx{i}", "10.9.0.1", now - 600 + i)
                for i in range(120)]
    (rpc_host.run_dir / "utmp").write_bytes(b"".join(records))
    rpc_host.start_rpcbind()
    rpc_host.start_standalone("loginlistd")

    port = rpc_host.port_of(100002, 2)
    for vers in (1, 2):
        assert words(bytes.fromhex(rpc_host.wire("call", port, 100002, vers, 1)["body"])) == [120]
    r = rpc_host.run(["rusers", "-l", "127.0.0.1"])
    assert r.returncode == 0, r.stderr
    names = re.findall(r"^(u\d{3})\s", r.stdout, re.M)
    assert names == [f"u{i:03d}" for i in range(100)], r.stdout


def test_rusers_idle_times_from_terminal_access(rpc_host):
    kitlib.require_tool("rusers")
    now = int(time.time())
    tty = rpc_host.sb.file("/dev/kittty1", "")
    os.utime(tty, (now - 3 * 3600 - 100, now - 3 * 3600 - 100))  # read 3 h 2 min ago
    records = [utmp_record(USER_PROCESS, "alice", "kittty1", "far.example", now - 4 * 3600),
               utmp_record(USER_PROCESS, "bob", "kitnx9", "", now - 60)]
    (rpc_host.run_dir / "utmp").write_bytes(b"".join(records))
    rpc_host.start_rpcbind()
    rpc_host.start_standalone("loginlistd")
    r = rpc_host.run(["rusers", "-l", "127.0.0.1"])
    lines = {l.split()[0]: l for l in r.stdout.splitlines() if l.strip()}
    assert "kittty1" in lines["alice"] and "far.example" in lines["alice"], r.stdout
    assert re.search(r"\b3:02\b", lines["alice"]), r.stdout
    assert "bob" in lines


# -- bulletind

RECORDER = """#!/bin/sh
# stands in for the broadcast command: records, then takes its time
printf '%s\n' "$*" >> {rec}/args
cat > {rec}/stdin.part
mv {rec}/stdin.part {rec}/stdin
sleep 2
touch {rec}/done
"""


def test_rwall_delivers_with_two_bells_after_the_reply(rpc_host, tmp_path):
    kitlib.require_tool("rwall")
    rec = rpc_host.sb.dir("/var/kitwall", mode=0o777)
    rpc_host.sb.file("/usr/bin/wall", RECORDER.format(rec="/var/kitwall"), mode=0o755)
    rpc_host.start_rpcbind()
    pid = rpc_host.start_standalone("bulletind")
    msg = tmp_path / "msg"
    msg.write_text("disk maintenance at noon\n")
    r = rpc_host.run(["rwall", "127.0.0.1", str(msg)])
    assert r.returncode == 0, r.stderr
    kitlib.wait_until(lambda: (rec / "stdin").exists(), timeout=10, what="delivery")
    # the caller had its reply while the command still runs
    assert not (rec / "done").exists()
    # two bells, then the text as the client sent it: its header, the
    # message (and whatever else the client put in the string)
    delivered = (rec / "stdin").read_bytes()
    assert delivered.startswith(b"\a\aRemote Broadcast Message")
    assert b"\ndisk maintenance at noon\n" in delivered
    assert (rec / "args").read_text() == "-n\n"
    assert os.stat(rec / "stdin").st_uid == 65534  # delivered as nobody
    kitlib.wait_until(lambda: (rec / "done").exists(), timeout=10, what="delivery to end")
    kitlib.wait_until(lambda: rpc_host.pids_of(kitlib.binary("bulletind")) == [pid], timeout=5,
                      what="the delivering child collected")


def test_rwall_reply_when_the_command_cannot_start(rpc_host, tmp_path):
    kitlib.require_tool("rwall")
    rpc_host.sb.file("/usr/bin/wall", "not a program", mode=0o644)
    rpc_host.start_rpcbind()
    pid = rpc_host.start_standalone("bulletind")
    msg = tmp_path / "msg"
    msg.write_text("hello\n")
    r = rpc_host.run(["rwall", "127.0.0.1", str(msg)])
    assert r.returncode == 0 and "RPC" not in r.stderr, r.stderr
    kitlib.wait_until(lambda: rpc_host.pids_of(kitlib.binary("bulletind")) == [pid], timeout=5,
                      what="no second server process")


def test_bulletind_superserver_exits_while_delivery_goes_on(rpc_host):
    rec = rpc_host.sb.dir("/var/kitwall", mode=0o777)
    rpc_host.sb.file("/usr/bin/wall", RECORDER.format(rec="/var/kitwall"), mode=0o755)
    port = 7150
    p = rpc_host.sb.popen(superserver_argv(kitlib.binary("bulletind"), port), host=rpc_host.host)
    try:
        kitlib.daemon.wait_udp(rpc_host.host, port)
        text = b"\x00\x00\x00\x02hi\x00\x00"
        r = rpc_host.wire("call", port, 100008, 1, 2, "--args", text.hex())
        assert r["accept"] == 0
        assert p.wait(timeout=10) == 0
        assert not (rec / "done").exists()
        kitlib.wait_until(lambda: (rec / "done").exists(), timeout=10, what="delivery to end")
        assert (rec / "stdin").read_bytes() == b"\a\ahi"
    finally:
        if p.poll() is None:
            p.kill()
        p.wait()


# -- packetsinkd

def test_spray_clear_thousand_calls_get(rpc_host):
    spray = kitlib.BUILD / "bench" / "rpc_spray"
    if not spray.exists():
        pytest.skip("rpc_spray is not built")
    rpc_host.start_rpcbind()
    rpc_host.start_standalone("packetsinkd")
    port = rpc_host.port_of(100012, 1)
    # never cleared: the elapsed time is the time since the epoch
    get = words(bytes.fromhex(rpc_host.wire("call", port, 100012, 1, 2)["body"]))
    assert get[0] == 0 and abs(get[1] - time.time()) < 5
    # a spray call gets no reply
    assert rpc_host.wire("call", port, 100012, 1, 1, "--args", "00000000",
                         "--timeout", "0.3") is None
    r = rpc_host.run([str(spray), "127.0.0.1", "1000"])
    assert r.returncode == 0, r.stderr
    m = re.match(r"sent 1000 counted (\d+) elapsed (\d+)\.(\d{6})", r.stdout)
    assert m, r.stdout
    counted, sec = int(m.group(1)), int(m.group(2))
    assert 0 < counted <= 1000 and sec < 30


# -- spacelimitd

def quota(rpc_host, path, uid, *flags):
    client = kitlib.test_program("rpc_quota_client")
    r = rpc_host.run([client, "127.0.0.1", path, str(uid), *flags])
    assert r.returncode == 0, r.stderr
    lines = r.stdout.split("\n")
    status = int(lines[0].split()[1])
    fields = lines[1].split() if status == 1 else []
    return status, {fields[i]: int(fields[i + 1]) for i in range(0, len(fields), 2)}


def test_quota_without_quotas_and_without_unix_credentials(rpc_host):
    # quota options on the root file system; this kernel (or its
    # configuration) has them off, so nothing is opened
    rpc_host.sb.file("/etc/fstab", "/dev/root / ext4 rw,usrquota 0 1\n"
                                   "tmpfs /tmp tmpfs rw 0 0\n")
    rpc_host.start_rpcbind()
    rpc_host.start_standalone("spacelimitd")
    assert quota(rpc_host, "/", 0)[0] == 2
    assert quota(rpc_host, "/tmp", 0, "--active")[0] == 2
    assert quota(rpc_host, "/", 0, "--none")[0] == 3


FIXTURE_FSTAB = ("/dev/kitq1 /srv/kitq ext4 rw,usrquota 0 2\n"
                 "/dev/kitq2 /srv/kitoff xfs uquota 0 2\n"
                 "/dev/kitq3 /srv/kitnfs nfs rw,usrquota 0 0\n")


def test_quota_records_through_the_fixture_build(rpc_host):
    path = kitlib.test_program("spacelimitd-fixture")
    now = int(time.time())
    rpc_host.sb.file("/etc/fstab", FIXTURE_FSTAB)
    rpc_host.sb.file("/etc/quota.fixture",
                     "fs /srv/kitq on\nfs /srv/kitoff off\nfs /srv/kitnfs on\n"
                     f"user /srv/kitq 1001 {2**33} {2**32} 1000 100 80 5 0 {now + 600}\n"
                     "user /srv/kitq 1002 1000 900 10 0 0 0 0 0\n"
                     "user /srv/kitnfs 1001 1 1 1 1 1 1 0 0\n")
    rpc_host.start_rpcbind()
    r = rpc_host.run([path])
    assert r.returncode == 0, r.stderr
    kitlib.wait_until(lambda: (100011, 1) in rpc_host.registrations(), timeout=10,
                      what="registration")
    status, q = quota(rpc_host, "/srv/kitq/home/alice", 1001)
    assert status == 1
    assert (q["bsize"], q["bhard"], q["bsoft"], q["curblocks"]) == (2048, 2**31, 2**30, 250)
    assert (q["fhard"], q["fsoft"], q["curfiles"], q["active"]) == (100, 80, 5, 1)
    assert abs(q["ftimeleft"] - 600) <= 5
    assert q["btimeleft"] < 0  # no grace period running: 0 minus now, in 32 bits
    status, q = quota(rpc_host, "/srv/kitq", 1002, "--active")
    assert status == 1 and (q["bsize"], q["bhard"]) == (512, 1000)
    for args, expect in [(("/srv/kitq/x", 1003), 2), (("/srv/kitoff/x", 1001), 2),
                         (("/srv/kitnfs/x", 1001), 2), (("/elsewhere", 1001), 2),
                         (("/srv/kitq/x", 1001, "--none"), 3)]:
        assert quota(rpc_host, *map(str, args))[0] == expect, args


def test_quota_files_that_cannot_be_opened_stop_the_daemon(rpc_host):
    path = kitlib.test_program("spacelimitd-fixture")
    rpc_host.sb.file("/etc/fstab", FIXTURE_FSTAB)
    rpc_host.sb.file("/etc/quota.fixture", "fs /srv/kitq EACCES\n")
    rpc_host.start_rpcbind()
    # the quota files are opened before it detaches: the failure reaches
    # the terminal and the exit status
    r = rpc_host.run([path])
    assert r.returncode == 1 and r.stderr.endswith("spacelimitd: /srv/kitq: Permission denied\n"), \
        r.stderr
    line = rpc_host.log.wait_for(r"^/srv/kitq: Permission denied$", ident="spacelimitd",
                                 timeout=10)
    assert line.level == "err" and line.facility == "daemon"
    kitlib.wait_until(lambda: not rpc_host.pids_of(path), timeout=5, what="exit")


QUOTA_MOUNT = """set -e
mount -o loop,usrquota {img} /srv/kitrealq 2>/dev/null || exit 77
exec {daemon}
"""


def test_quota_through_quotactl_where_the_kernel_has_quotas(rpc_host, tmp_path):
    """The real quota layer, on a loop-mounted file system with quotas;
    kernels without disk quota support skip it."""
    mkfs = kitlib.require_tool("mkfs.ext4")
    img = tmp_path / "quota.img"
    r = subprocess.run([mkfs, "-q", "-F", "-O", "quota", "-E", "quotatype=usrquota", str(img),
                        "16M"], capture_output=True, text=True)
    if r.returncode != 0:
        pytest.skip(f"no ext4 image with quotas: {r.stderr.strip()}")
    rpc_host.sb.dir("/srv/kitrealq")
    rpc_host.sb.file("/etc/fstab", "/dev/loop-kit /srv/kitrealq ext4 rw,usrquota 0 2\n")
    rpc_host.start_rpcbind()
    script = QUOTA_MOUNT.format(img=img, daemon=kitlib.binary("spacelimitd"))
    r = rpc_host.run(["/bin/sh", "-c", script])
    if r.returncode == 77:
        pytest.skip("this kernel cannot mount a file system with quotas")
    assert r.returncode == 0, r.stderr
    kitlib.wait_until(lambda: (100011, 1) in rpc_host.registrations(), timeout=10,
                      what="registration")
    status, q = quota(rpc_host, "/srv/kitrealq", 0)
    assert status == 1 and q["bsize"] == 512 and q["curfiles"] >= 1
    assert quota(rpc_host, "/", 0)[0] == 2
