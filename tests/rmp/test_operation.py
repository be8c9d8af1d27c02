"""The server as an administrator runs it: --help and --version, the
configuration check, one server at a time, and the foreground mode."""
import os
import re
import signal

import kitlib
import pytest

from rig import PID_FILE, kill, wait_gone, wait_ready

SYNOPSIS = "usage: rmploader [-ad] [-i interface] [config_file]\n"
NOBODY = 65534


def as_nobody(argv):
    return ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"] + argv


@pytest.mark.parametrize("args, status, out, err", [
    (["--help"], 0, SYNOPSIS, ""),
    (["-a", "-i", "nosuch9", "--help", "-x"], 0, SYNOPSIS, ""),
    (["--version"], 0, r"rmploader \(netkit\) \d+\.\d+", ""),
    (["--check", "--version"], 0, r"rmploader \(netkit\) \d+\.\d+", ""),
    (["--bogus"], 1, "", "rmploader: unknown option '--bogus'\n" + SYNOPSIS),
], ids=["help", "help-among-options", "version", "version-over-check", "unknown-long-option"])
def test_help_and_version_answer_before_anything_else(rig, args, status, out, err):
    rig.boot_file("SYSBOOT", b"x")
    r = rig.sb.run([kitlib.binary("rmploader")] + args, host=rig.srv, timeout=10)
    assert r.returncode == status, r
    if out == SYNOPSIS:
        assert r.stdout.startswith(SYNOPSIS)
        for option in ("-a ", "-d ", "-i interface ", "--foreground ", "--check ", "--help ", "--version "):
            assert re.search(r"^    " + re.escape(option) + r"\s*\S", r.stdout, re.M), option
    elif out:
        assert re.fullmatch(out + "\n", r.stdout), r.stdout
    else:
        assert r.stdout == ""
    assert r.stderr.startswith(err) and (err or r.stderr == "")
    # No server was started: nothing logged, no pid file.
    assert rig.log.lines() == [] and not rig.pidfile.exists()


# One fault per line, and the message each gets.
FAULTS = [
    ("# the test rack", None),
    ("08:00:09:0a:0b:0c SYSBOOT", None),
    ("08:00:09:0a:0b:0c:0d SYSBOOT", "can't parse <08:00:09:0a:0b:0c:0d>"),    # seven groups
    ("08:00:09:0a:0b:ccc", "can't parse <08:00:09:0a:0b:ccc>"),                 # three digits
    ("08-00-09-0a-0b-0c SYSBOOT", "can't parse <08-00-09-0a-0b-0c>"),           # not ':'
    ("08:00:09:0a:0b:0g", "can't parse <08:00:09:0a:0b:0g>"),                   # not hexadecimal
    ("08:00:09:0a:0b:0d nosuch", "no boot file (nosuch)"),                      # refused: no file left
    ("08:00:09:0a:0b:0e SYSBOOT,SYSDIAG, missing", "no boot file (missing)"),    # taken without it
    ("08:00:09:0a:0b:0f" + " SYSBOOT" * 11, "too many boot files (SYSBOOT)"),   # taken with ten
    ("", None),
]


def test_check_prints_every_problem_with_its_file_and_line(rig):
    for name in ("SYSBOOT", "SYSDIAG"):
        rig.boot_file(name, b"x")
    conf = "/etc/rmploader/other.conf"
    rig.sb.file(conf, "".join(line + "\n" for line, _ in FAULTS))
    # As an unprivileged user: the check needs no capture device and no pid file.
    r = rig.sb.run(as_nobody([kitlib.binary("rmploader"), "--check", conf]), host=rig.srv, timeout=10)
    want = [f"{conf}:{n}: ParseConfig: line {n}: {msg}" for n, (_, msg) in enumerate(FAULTS, 1) if msg]
    want.append(f"{conf}: 8 entries read, 5 refused (2 boot files in /usr/mdec/rmploader)")
    assert (r.returncode, r.stdout.splitlines(), r.stderr) == (1, want, "")
    assert rig.log.lines() == [] and not rig.pidfile.exists(), "nothing logged, no pid file"


@pytest.mark.parametrize("args, config, nfiles, status, out, err", [
    (["--check"], "08:00:09:0a:0b:0c SYSBOOT\n8:0:9:1:2:3\n", 1, 0,
     "/etc/rmploader.conf: 2 entries read, 0 refused (1 boot file in /usr/mdec/rmploader)\n", ""),
    (["--check", "-a"], None, 1, 0, "boot-any mode: no configuration read (1 boot file in /usr/mdec/rmploader)\n", ""),
    (["--check"], "8:0:9:1:2:3\n", 11, 1,
     "/etc/rmploader.conf: 1 entry read, 0 refused (10 boot files in /usr/mdec/rmploader)\n",
     r"rmploader: GetBootFiles: too many boot files \(SYS\d\d ignored\)\n"),
    (["--check"], None, 1, 1, "", r"rmploader: ParseConfig: can't open config file \(/etc/rmploader.conf\)\n"),
    (["--check", "-a"], None, 0, 1, "", r"rmploader: chdir: No such file or directory \(/usr/mdec/rmploader\)\n"),
], ids=["clean", "boot-any", "eleventh-boot-file", "no-config", "no-boot-directory"])
def test_check_outcomes(rig, args, config, nfiles, status, out, err):
    if nfiles == 0:
        rig.sb.mounts = [(s, d) for (s, d) in rig.sb.mounts if d != "/usr/mdec/rmploader"]
    for i in range(nfiles):
        rig.boot_file("SYSBOOT" if nfiles == 1 else f"SYS{i:02d}", b"x")
    if config is not None:
        rig.config(config)
    r = rig.sb.run([kitlib.binary("rmploader")] + args, host=rig.srv, timeout=10)
    assert (r.returncode, r.stdout) == (status, out)
    assert re.fullmatch(err, r.stderr), r.stderr
    assert rig.log.lines() == []


def test_second_server_refuses_and_the_first_serves_on(rig):
    image = os.urandom(5000)
    rig.boot_file("SYSBOOT", image)
    rig.config(f"{rig.cli_mac}\n")
    # Detached: its pid file is in place when the command returns.
    assert rig.daemon(foreground=False).start().wait() == 0
    pid = rig.daemon_pid()
    try:
        c = rig.client()
        wait_ready(c)
        before = len(rig.log.lines())
        for mode in (["-d"], ["--foreground"], [], ["-a"]):
            r = rig.run(*mode, foreground=False)
            assert r.returncode == 1, r
            assert r.stderr == f"rmploader: already running as process {pid} ({PID_FILE} is locked)\n"
            assert rig.daemon_pid() == pid, "the first one's pid file stays"
        assert c.fetch("SYSBOOT") == image
        texts = [l.text for l in rig.log.lines()[before:] if l.pid != pid]
        assert texts == [f"already running as process {pid} ({PID_FILE} is locked)"] * 4
    finally:
        kill(pid)
        wait_gone(pid)
    rig.log.wait_for(r"^going down on signal 15$")
    assert not rig.pidfile.exists()


def test_foreground_stays_attached_and_logs_as_detached(rig):
    rig.boot_file("SYSBOOT", b"f" * 3000)
    rig.config(f"{rig.cli_mac}\nzz:0:0:0:0:0\n")
    with rig.daemon("--foreground", foreground=False) as d:
        c = rig.client()
        wait_ready(c)
        assert rig.daemon_pid() == d.pid, "still the process that was started"
        # A bad line at start is logged with its place and shown on standard error.
        bad = r"^ParseConfig: line 2: can't parse <zz:0:0:0:0:0> \(/etc/rmploader.conf:2\)$"
        assert rig.log.wait_for(bad).pid == d.pid
        start_err = "rmploader: ParseConfig: line 2: can't parse <zz:0:0:0:0:0> (/etc/rmploader.conf:2)\n"
        kitlib.wait_until(lambda: d.stderr == start_err, what=f"the start-up message on stderr: {d.stderr!r}")
        # Tracing goes to the trace file on SIGUSR1, as when detached.
        session = c.boot("SYSBOOT").session
        d.send_signal(signal.SIGUSR1)
        assert c.read(0, session, 100).code == 0
        kitlib.wait_until(lambda: b"\tRead Reply:\n" in rig.trace, what="read reply traced")
        # Once running, it only logs.
        rig.config(f"{rig.cli_mac}\n\n08:00:09:0a:0b:ccc\n")
        d.send_signal(signal.SIGHUP)
        rig.log.wait_for(r"^ParseConfig: line 3: can't parse <08:00:09:0a:0b:ccc> \(/etc/rmploader.conf:3\)$")
        assert wait_ready(c).code == 0
        assert d.stop() == 0, "a stop by SIGTERM is not a failure in the foreground"
    assert (d.stdout, d.stderr) == ("", start_err)
    rig.log.wait_for(r"^going down on signal 15$")
    assert not rig.pidfile.exists()
