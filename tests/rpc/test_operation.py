"""The RPC daemons as an administrator runs them: --help and --version,
start-up failures on the terminal with status 1, one instance per RPC
program, --foreground, and manual pages that match the programs."""
import re
import shutil
import signal
import subprocess

import pytest

import kitlib
from conftest import PROGRAMS

ALL = sorted(PROGRAMS)

# What each daemon says when its first version cannot be registered.
REGISTER_FAILURE = {
    "loadinfod": "unable to register (RSTATPROG, RSTATVERS_TIME, udp)",
    "loginlistd": "unable to register (RUSERSPROG, RUSERSVERS_IDLE, udp)",
    "spacelimitd": "unable to register (RQUOTAPROG, RQUOTAVERS, udp)",
    "bulletind": "unable to register (WALLPROG, WALLVERS, udp)",
    "packetsinkd": "unable to register (SPRAYPROG, SPRAYVERS, udp)",
}

WALL_STAND_IN = "#!/bin/sh\ncat > /dev/null\n"


def served(rpc_host, program, tmp_path):
    """rpcinfo, then the daemon's own peer client, reach every version."""
    prog, versions = PROGRAMS[program]
    for v in versions:
        r = rpc_host.run(["rpcinfo", "-u", "127.0.0.1", str(prog), str(v)])
        assert "ready and waiting" in r.stdout, r.stdout + r.stderr
    if program == "loadinfod":
        kitlib.require_tool("rup")
        r = rpc_host.run(["rup", "127.0.0.1"])
        assert r.returncode == 0 and " up " in r.stdout, r.stdout + r.stderr
    elif program == "loginlistd":
        kitlib.require_tool("rusers")
        r = rpc_host.run(["rusers", "-a", "127.0.0.1"])
        assert r.returncode == 0 and r.stdout.split() == ["localhost"], r.stdout + r.stderr
    elif program == "spacelimitd":
        client = kitlib.test_program("rpc_quota_client")
        r = rpc_host.run([client, "127.0.0.1", "/", "0"])
        assert r.returncode == 0 and r.stdout.startswith("status 2"), r.stdout + r.stderr
    elif program == "bulletind":
        kitlib.require_tool("rwall")
        msg = tmp_path / "msg"
        msg.write_text("still there?\n")
        r = rpc_host.run(["rwall", "127.0.0.1", str(msg)])
        assert r.returncode == 0 and not r.stderr, r.stderr
    else:
        spray = kitlib.BUILD / "bench" / "rpc_spray"
        if not spray.exists():
            pytest.skip("rpc_spray is not built")
        r = rpc_host.run([str(spray), "127.0.0.1", "10"])
        assert r.returncode == 0 and re.match(r"sent 10 counted [1-9]", r.stdout), r.stdout


@pytest.fixture
def host(rpc_host):
    # bulletind's deliveries go to a stand-in, never to the terminals here
    rpc_host.sb.file("/usr/bin/wall", WALL_STAND_IN, mode=0o755)
    return rpc_host


@pytest.mark.parametrize("program", ALL)
def test_long_options_answer_without_touching_the_first_instance(host, program):
    host.start_rpcbind()
    prog, versions = PROGRAMS[program]
    pid = host.start_standalone(program)
    ports = {v: host.port_of(prog, v) for v in versions}
    for option, status, stream, pattern in [
            ("--help", 0, "stdout", rf"usage: {program}\b.*\n(.*\n)*    --foreground .*\n"
                                    r"    --help .*\n    --version .*\n"),
            ("--version", 0, "stdout", rf"{program} \(netkit\) \d\S*\n"),
            ("--no-such-option", 1, "stderr", rf"{program}: unknown option "
                                              r"'--no-such-option'\nusage: "),
    ]:
        r = host.run([kitlib.binary(program), option])
        assert r.returncode == status, (option, r.stderr)
        out, other = (r.stdout, r.stderr) if stream == "stdout" else (r.stderr, r.stdout)
        assert re.match(pattern, out) and other == "", (option, r.stdout, r.stderr)
    # nothing was unregistered, locked or started
    assert {v: host.port_of(prog, v) for v in versions} == ports
    assert host.pid_in_file(program) == pid
    assert host.pids_of(kitlib.binary(program)) == [pid]


@pytest.mark.parametrize("program", ALL)
def test_second_instance_refuses_and_the_first_keeps_serving(host, program, tmp_path):
    host.start_rpcbind()
    prog, versions = PROGRAMS[program]
    pid = host.start_standalone(program)
    ports = {v: host.port_of(prog, v) for v in versions}
    for argv in ([], ["--foreground"]):
        r = host.run([kitlib.binary(program), *argv])
        assert r.returncode == 1
        assert r.stderr == (f"{program}: already running as process {pid} "
                            f"(/run/{program}.pid is locked)\n"), r.stderr
    host.log.wait_for(rf"^already running as process {pid} ", ident=program)
    assert {v: host.port_of(prog, v) for v in versions} == ports
    assert host.pid_in_file(program) == pid
    assert host.pids_of(kitlib.binary(program)) == [pid]
    served(host, program, tmp_path)


@pytest.mark.parametrize("program", ALL)
def test_start_up_failures_reach_the_terminal(host, program):
    path = kitlib.binary(program)
    # without a port mapper registration fails: before the daemon detaches
    r = host.run([path])
    assert r.returncode == 1
    assert r.stderr.endswith(f"{program}: {REGISTER_FAILURE[program]}\n"), r.stderr
    line = host.log.wait_for(re.escape(REGISTER_FAILURE[program]), ident=program)
    assert line.level == "err"
    assert not host.pids_of(path)
    # gone, or (bulletind, which is "nobody" by then) left empty and unlocked
    assert host.pid_in_file(program) is None
    # an unprivileged user cannot take the instance lock
    r = host.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", path])
    assert r.returncode == 1
    assert r.stderr == (f"{program}: cannot lock pid file /run/{program}.pid: "
                        "Permission denied (it needs root)\n"), r.stderr
    assert not host.pids_of(path)


@pytest.mark.parametrize("program", ALL)
def test_foreground_stays_attached_and_a_signal_ends_it_cleanly(host, program, tmp_path):
    host.start_rpcbind()
    prog, versions = PROGRAMS[program]
    d = host.sb.daemon([kitlib.binary(program), "--foreground"], host=host.host).start()
    try:
        kitlib.wait_until(lambda: {(prog, v) for v in versions} <= host.registrations(),
                          timeout=10, what=f"{program} registered")
        kitlib.wait_until(lambda: host.pid_in_file(program) == d.pid, timeout=5,
                          what="pid file")
        assert host.pids_of(kitlib.binary(program)) == [d.pid]
        served(host, program, tmp_path)
        d.send_signal(signal.SIGTERM)
        assert d.wait(timeout=10) == 0
        # it logged to syslog only, as it does detached
        assert d.stdout == "" and d.stderr == ""
        assert not {r for r in host.registrations() if r[0] == prog}
        if program != "bulletind":
            assert not host.pid_file(program).exists()
        # bulletind runs as nobody and cannot remove its file from /run;
        # the lock went with it, so the next start is not refused
        host.start_standalone(program)
    finally:
        d.stop()


def test_loadinfod_warns_about_an_idle_period_that_is_no_number(host):
    host.start_rpcbind()
    r = host.run([kitlib.binary("loadinfod"), "5x"])
    assert r.returncode == 0
    assert r.stderr == ("loadinfod: idle period '5x' is not a positive number of seconds; "
                        "using 20\n"), r.stderr
    line = host.log.wait_for(r"^idle period '5x' ", ident="loadinfod")
    assert line.level == "warning"
    pid = kitlib.wait_until(lambda: host.pid_in_file("loadinfod"), timeout=10, what="running")
    assert host.pids_of(kitlib.binary("loadinfod")) == [pid]


def synopsis_names(page):
    """Options (with their dashes) and operands of a page's SYNOPSIS."""
    synopsis = page.split(".Sh SYNOPSIS\n", 1)[1].split("\n.Sh ", 1)[0]
    names = set()
    for line in synopsis.splitlines():
        macro = None
        for word in line.lstrip(".").split():
            if re.fullmatch(r"[A-Z][a-z]", word):
                macro = word
            elif macro == "Fl" and word != "|":
                names.add("-" + word)
            elif macro == "Ar":
                names.add(word)
    return names


@pytest.mark.parametrize("program", ALL)
def test_manual_page_synopsis_matches_what_the_program_accepts(program):
    page = kitlib.SOURCE / "docs" / "man" / f"{program}.8"
    r = subprocess.run([kitlib.binary(program), "--help"], capture_output=True, text=True)
    assert r.returncode == 0
    accepted = set(re.findall(r"^    (\S+) ", r.stdout, re.M))
    assert synopsis_names(page.read_text()) == accepted, r.stdout
    if shutil.which("mandoc"):
        lint = subprocess.run(["mandoc", "-T", "lint", "-W", "warning", str(page)],
                              capture_output=True, text=True)
        assert lint.returncode == 0 and lint.stdout == "", lint.stdout + lint.stderr
