"""The five RPC daemons register with a lab rpcbind and answer their peers."""
import importlib.util
import os
import shutil
import signal
import sys
import time
from pathlib import Path

from demo_lib import NotBuilt, StepFailed, program, say, show_log, show_text, test_program, wait_for
from kitlib import BUILD
from kitlib.lab import Lab
from kitlib.sandbox import Sandbox

RPC_TESTS = Path(__file__).resolve().parents[1] / "rpc"
sys.path.insert(0, str(RPC_TESTS))

TITLE = "loadinfod, loginlistd, bulletind, packetsinkd and spacelimitd answer rup, rusers, rwall, spray and a quota query"

# Stands in for the broadcast command: records what it was given, as whom.
RECORDER = """#!/bin/sh
printf '%s\\n' "$*" > {rec}/args
id -u > {rec}/uid
cat > {rec}/stdin.part
mv {rec}/stdin.part {rec}/stdin
"""

NAMES = {100001: "loadinfod", 100002: "loginlistd", 100008: "bulletind", 100011: "spacelimitd",
         100012: "packetsinkd"}


def _load(name, path, conftest=None):
    """A test helper module under a name of its own (tests of other programs
    have a conftest too); conftest: what 'from conftest import' finds meanwhile."""
    if name in sys.modules:
        return sys.modules[name]
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    saved = sys.modules.get("conftest")
    if conftest is not None:
        sys.modules["conftest"] = conftest
    try:
        spec.loader.exec_module(module)
    finally:
        if conftest is not None:
            if saved is None:
                sys.modules.pop("conftest", None)
            else:
                sys.modules["conftest"] = saved
    sys.modules[name] = module
    return module


def run():
    import pytest  # the test helpers report through pytest's outcomes
    try:
        _run()
    except pytest.skip.Exception as e:
        raise NotBuilt(str(e.msg)) from None
    except pytest.fail.Exception as e:
        raise StepFailed(str(e.msg)) from None


def _run():
    paths = {name: program(name) for name in NAMES.values()}
    test_program("rpc_quota_client")  # services.quota() runs it
    for tool in ("rpcbind", "rpcinfo", "rup", "rusers", "rwall"):
        if shutil.which(tool) is None:
            raise NotBuilt(f"{tool} is not installed")
    spray = BUILD / "bench" / "rpc_spray"
    rpc = _load("rpc_conftest", RPC_TESTS / "conftest.py")
    services = _load("rpc_test_services", RPC_TESTS / "test_services.py", conftest=rpc)
    import rpcwire

    with Lab() as lab, Sandbox() as sb:
        h = rpc.RpcHost(lab, sb)
        pids = []
        try:
            # the login records: three users, a boot and a finished session
            now = int(time.time())
            # their terminals, last read 42 min, 3 h 5 min and a moment ago (one
            # directory: a second file bound into /dev would need a second overlay)
            ttys = sb.dir("/dev/kit")
            for n, idle in ((1, 42 * 60), (2, 3 * 3600 + 5 * 60), (3, 0)):
                (ttys / str(n)).touch()
                os.utime(ttys / str(n), (now - idle, now - idle))
            records = [services.utmp_record(services.BOOT_TIME, "reboot", "~", "", now - 9000),
                       services.utmp_record(services.USER_PROCESS, "alice", "kit/1", "ws1.lab",
                                            now - 4 * 3600),
                       services.utmp_record(services.DEAD_PROCESS, "gone", "pts/77", "", now - 7000),
                       services.utmp_record(services.USER_PROCESS, "bob", "kit/2", "", now - 5 * 3600),
                       services.utmp_record(services.USER_PROCESS, "carol", "kit/3", "10.9.0.7",
                                            now - 90)]
            (h.run_dir / "utmp").write_bytes(b"".join(records))
            rec = sb.dir("/var/kitwall", mode=0o777)
            sb.file("/usr/bin/wall", RECORDER.format(rec="/var/kitwall"), mode=0o755)
            sb.file("/etc/fstab", "/dev/root / ext4 rw,usrquota 0 1\n")

            say("   lab host with its own rpcbind, in a sandbox with a fresh /run; the test files:")
            say("   /run/utmp (alice, bob, carol logged in; a boot and a dead record), /usr/bin/wall")
            say("   (a recording script), /etc/fstab (/ with usrquota; this kernel has quotas off)")
            h.start_rpcbind()
            for name in ("loadinfod", "loginlistd", "bulletind", "packetsinkd", "spacelimitd"):
                pids.append(h.start_standalone(name, path=paths[name]))
            say(f"   started standalone, each detached and registered (pids {' '.join(map(str, pids))}):")
            out = h.run(["rpcinfo", "-p", "127.0.0.1"]).stdout.splitlines()
            show_text("\n".join(out[:1] + [l for l in out[1:] if int(l.split()[0]) in NAMES]),
                      limit=9)

            say("   rup 127.0.0.1  (loadinfod):")
            r = h.run(["rup", "127.0.0.1"])
            if r.returncode != 0:
                raise StepFailed(f"rup exited {r.returncode}: {r.stderr.strip()}")
            show_text(r.stdout, limit=2)
            port = h.port_of(100001, 3)
            stats = rpcwire.words(bytes.fromhex(h.wire("call", port, 100001, 3, 1)["body"]))
            clock = lambda t: time.strftime("%H:%M:%S", time.localtime(t))
            say(f"     (the version-3 record behind it: booted {clock(stats[21])}, time of day "
                f"{clock(stats[23])})")

            say("   rusers -l 127.0.0.1  (loginlistd; idle times from the lines' access times):")
            r = h.run(["rusers", "-l", "127.0.0.1"])
            show_text(r.stdout, limit=4)
            users = [l.split()[0] for l in r.stdout.splitlines() if l.strip()]
            if r.returncode != 0 or users != ["alice", "bob", "carol"]:
                raise StepFailed(f"rusers listed {users} (exit {r.returncode}): {r.stderr.strip()}")

            say("   rwall 127.0.0.1 <<< 'disk maintenance at noon'  (bulletind):")
            r = h.run(["rwall", "127.0.0.1"], input="disk maintenance at noon\n")
            if r.returncode != 0:
                raise StepFailed(f"rwall exited {r.returncode}: {r.stderr.strip()}")
            wait_for(lambda: (rec / "stdin").exists(), 10, "the message to reach /usr/bin/wall")
            delivered = (rec / "stdin").read_bytes().decode(errors="replace")
            args = (rec / "args").read_text().strip()
            uid = (rec / "uid").read_text().strip()
            say(f"   the recording wall got: wall {args}  (as uid {uid}); its input:")
            # rwall sends more of its buffer than the message; show up to it
            end = delivered.find("disk maintenance at noon\n")
            show_text(delivered[:end + 25 if end >= 0 else None].replace("\a", "\\a"), limit=5)
            if not delivered.startswith("\a\a") or "disk maintenance at noon" not in delivered:
                raise StepFailed("the delivered message is not the one sent")

            if spray.exists():
                say("   rpc_spray 127.0.0.1 1000  (bench/rpc's client; packetsinkd counts, never answers):")
                r = h.run([str(spray), "127.0.0.1", "1000"])
                if r.returncode != 0:
                    raise StepFailed(f"rpc_spray exited {r.returncode}: {r.stderr.strip()}")
                show_text(r.stdout, limit=2)
            else:
                say("   spray with the tests' client: CLEAR, 200 one-way SPRAY calls, GET  (packetsinkd):")
                port = h.port_of(100012, 1)
                h.wire("call", port, 100012, 1, 3)
                sent = h.wire("call", port, 100012, 1, 1, "--args", "00000000", "--timeout",
                              "0.001", "--count", "200")
                get = rpcwire.words(bytes.fromhex(h.wire("call", port, 100012, 1, 2)["body"]))
                say(f"     sent 200, replies {sum(x is not None for x in sent)}, counted {get[0]}, "
                    f"elapsed {get[1]}.{get[2]:06d} s")

            say("   rpc_quota_client 127.0.0.1 / 0  (spacelimitd, Unix credentials):")
            status = services.quota(h, "/", 0)[0]
            say(f"     status {status}" + ("  = Q_NOQUOTA: no file system with quotas turned on"
                                         if status == 2 else ""))
            if status not in (1, 2):
                raise StepFailed(f"quota status {status}")

            for pid in pids:
                os.kill(pid, signal.SIGTERM)
            for pid in pids:
                rpc.wait_gone(pid)
            pids.clear()
            left = sorted({NAMES[p] for p, v in h.registrations() if p in NAMES})
            say(f"   after SIGTERM, still registered: {', '.join(left) or 'nothing'}"
                "  (bulletind installs no handler; its next start removes it)")
            show_log(h.log.lines(), limit=4)
        finally:
            for pid in pids:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            if h.rpcbind is not None:
                h.rpcbind.stop()
