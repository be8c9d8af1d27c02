"""Each installed program starts from its installed place and answers a
wrong command line with its usage, without needing the network or leaving
anything running."""
import os
import re
import signal
import subprocess

import pytest

import kitlib
from kit_layout import LONG_HELP, PROGRAMS

TIMEOUT = 10

# How to show each program's usage, where a bad option alone does not.
USAGE_ARGS = {
    # the usage goes to the log unless -d sends failures to standard error
    "spoolexec": ["-d", "-Z"],
    # these programs ignore their other arguments; an unknown long option is
    # refused (the RPC daemons before they touch the port mapper)
    **{d: ["--no-such-option"] for d in ("loadinfod", "loginlistd", "spacelimitd", "packetsinkd",
                                         "hostsigner", "tokenagent")},
}
# The helpers take their request on standard input: run on an empty one.
EMPTY_REQUEST = {"hostsigner", "tokenagent"}


def installed(package, name):
    kitlib.binary(name)
    path = package.root / PROGRAMS[name].lstrip("/") / name
    assert path.exists(), f"{name} is not installed"
    return str(path)


def run_bounded(sandbox, argv):
    """Runs argv in the sandbox in its own process group; kills the group if
    it outlives the deadline."""
    p = sandbox.popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                      stderr=subprocess.PIPE, text=True, start_new_session=True)
    try:
        out, err = p.communicate(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        p.communicate()
        pytest.fail(f"{argv[0]} still running after {TIMEOUT}s")
    return p.returncode, out, err


@pytest.mark.parametrize("name", sorted(PROGRAMS))
def test_bad_option_prints_usage(package, sandbox, name):
    path = installed(package, name)
    sandbox.syslog()
    rc, out, err = run_bounded(sandbox, [path, *USAGE_ARGS.get(name, ["-Z"])])
    assert rc > 0, f"{name} exited with {rc}"
    assert re.search(r"usage", out + err, re.IGNORECASE), f"no usage from {name}: {out!r} {err!r}"


@pytest.mark.parametrize("name", sorted(EMPTY_REQUEST))
def test_helper_ends_on_an_empty_request(package, sandbox, name):
    path = installed(package, name)
    sandbox.syslog()
    rc, out, err = run_bounded(sandbox, [path])
    assert rc >= 0, f"{name} killed by signal {-rc}: {err}"
    assert out == "", f"{name} answered an empty request: {out!r}"


def test_connection_wrapper_logs_and_runs_the_daemon(package, sandbox):
    path = installed(package, "connfilterd")
    log = sandbox.syslog()
    # argv[0] names the real daemon; an absolute one is run as it stands
    rc, out, err = run_bounded(sandbox, ["/bin/bash", "-c", 'exec -a /bin/echo "$0" started', path])
    assert (rc, out) == (0, "started\n"), err
    line = log.wait_for(r"^connect from ", ident="echo")
    assert line.facility == "daemon"


@pytest.mark.parametrize("name", sorted(LONG_HELP))
def test_help_and_version(package, sandbox, name):
    path = installed(package, name)
    sandbox.syslog()
    rc, out, err = run_bounded(sandbox, [path, "--help"])
    assert (rc, err) == (0, ""), f"{name} --help: {rc} {err!r}"
    assert re.search(r"usage", out, re.IGNORECASE) and "--version" in out, out
    rc, out, err = run_bounded(sandbox, [path, "--version"])
    assert (rc, err) == (0, ""), f"{name} --version: {rc} {err!r}"
    assert re.fullmatch(rf"{name} \(netkit\) \d+\.\d+(\.\d+)?\n", out), out
