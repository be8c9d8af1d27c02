"""arpwarden's command line beyond the daemon: --help and --version, the
check of a pair file, and the manual's synopsis held against what the
program accepts."""
import os
import re
import subprocess

import pytest

import kitlib

PART_USAGE = ("usage: arpwarden [-h] [-ajgrxziovd]\n"
              "    [-f ethers] [-l log] [-p pid] [-m mac] [-c filter] [-u seconds] [-k seconds]\n"
              "    [-n fakes] [-t mseconds] [-b buf] [-s user] <iface>\n\n")


def as_nobody(argv):
    """argv run as nobody where we can switch users (root), else as we are."""
    if os.geteuid() == 0:
        return ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + argv
    return argv


def run(argv, **kw):
    return subprocess.run(argv, capture_output=True, text=True, timeout=10, **kw)


@pytest.mark.parametrize("args,status,out,err", [
    (["--help"], 0, PART_USAGE, ""),
    # Before anything else: no root, no interface, the other options unread.
    (["-n", "abc", "--help", "eth0"], 0, PART_USAGE, ""),
    (["--version"], 0, "arpwarden (netkit) ", ""),
    (["--bogus", "eth0"], 1, "", "arpwarden: unknown option '--bogus'\n" + PART_USAGE),
])
def test_help_and_version_come_first(args, status, out, err):
    r = run(as_nobody([kitlib.binary("arpwarden")] + args))
    assert r.returncode == status, r.stderr
    assert r.stdout.startswith(out) and r.stderr.startswith(err)
    if out == PART_USAGE:
        assert "usage: arpwarden --check [-f ethers]\n" in r.stdout
        for line in ("    -n <fakes>          fake replies number (2)\n", "    --foreground ", "    --check ",
                     "    --help ", "    --version "):
            assert line in r.stdout


# One fault per line, among good lines: (line, message of the check).
FAULTS = [
    ("00:11:22:33:44:5g 10.66.0.20", "Invalid MAC: 00:11:22:33:44:5g"),     # bad hardware address
    ("00:11:22:33:44:21 10.66.0.300", "Host unknown: 10.66.0.300"),         # address part above 255
    ("00:11:22:33:44:22 10.66.0.0/abc", "Wrong mask abc"),                  # number that does not scan
    ("00:11:22:33:44:23 10.66.0.0/33", "Wrong mask 33"),
    ("junk", "Incorrect MAC-IP pair: junk"),                                 # one field
    ("some junk", "Wrong MAC address junk"),                                 # two fields, no pair
    ("00:11:22:33:44:24 gateway", "Wrong IP address gateway"),              # no address
    ("00:11:22:33:44:25 no.such.host.invalid", "Host unknown: no.such.host.invalid"),
]
GOOD = ["# the lab", "00:11:22:33:44:01 10.66.0.11", "10.66.0.12\t00:11:22:33:44:02   # reversed",
        "+nis", "00:11:22:33:44:03 10.66.1.0/24"]


def fault_file():
    """The good lines with every fault after the second; returns (text,
    {line number: message})."""
    lines = GOOD[:2] + [f for f, _ in FAULTS] + GOOD[2:]
    where = {3 + i: m for i, (_, m) in enumerate(FAULTS)}
    return "".join(l + "\n" for l in lines), where


def test_check_reports_each_fault_with_its_line(gl):
    # Names are looked up as the daemon does; here they fail at once, asking
    # only the namespace's own loopback.
    gl.sb.file("/etc/nsswitch.conf", "passwd: files\ngroup: files\nhosts: files dns\n")
    gl.sb.file("/etc/resolv.conf", "nameserver 127.0.0.1\n")
    text, where = fault_file()
    gl.ethers.write_text(text)

    r = gl.sb.run(as_nobody([kitlib.binary("arpwarden"), "--check"]), host=gl.g, timeout=30)
    assert r.returncode == 1, r.stderr
    expected = [f"/etc/ethers:{n}: {m}" for n, m in sorted(where.items())]
    expected.append(f"/etc/ethers: {len(FAULTS) + 3} entries read, {len(FAULTS)} refused")
    assert r.stdout.splitlines() == expected
    assert r.stderr == ""
    assert not gl.log_path.exists()  # no daemon was started

    # The daemon reads the file alike and names each line in its log.
    gl.start("-v")
    logged = [l.split(" ", 1)[1] for l in gl.log_lines() if l.endswith(")") and " (/etc/ethers:" in l]
    assert logged == [f"{m} (/etc/ethers:{n})" for n, m in sorted(where.items())]
    assert re.search(r" \(4 pairs\) ", gl.log())


@pytest.mark.parametrize("case", ["clean", "other file", "missing", "bad option"])
def test_check_statuses(gl, case):
    argv = [kitlib.binary("arpwarden"), "--check"]
    if case == "other file":
        gl.sb.file("/etc/pairs.other", "".join(l + "\n" for l in GOOD))
        argv += ["-e", "/etc/pairs.other"]
    elif case == "missing":
        argv += ["-f", "/etc/ethers.missing"]
    elif case == "bad option":
        argv += ["-v", gl.ifg]
    r = gl.sb.run(as_nobody(argv), host=gl.g, timeout=30)
    if case == "clean":
        assert (r.returncode, r.stdout) == (0, "/etc/ethers: 3 entries read, 0 refused\n")
    elif case == "other file":
        assert (r.returncode, r.stdout) == (0, "/etc/pairs.other: 3 entries read, 0 refused\n")
    elif case == "missing":
        assert (r.returncode, r.stdout) == (1, "")
        assert "arpwarden: fopen(/etc/ethers.missing): No such file or directory\n" in r.stderr
    else:
        assert (r.returncode, r.stdout) == (1, "usage: arpwarden --check [-f ethers]\n\n")


def synopsis_options(page):
    """Options named by Fl in the SYNOPSIS of an mdoc page: single letters
    and long options (with their dashes)."""
    text = page.read_text()
    body = text.split(".Sh SYNOPSIS\n", 1)[1].split("\n.Sh ", 1)[0]
    found = set()
    for line in body.splitlines():
        words = line.lstrip(".").split()
        for i, w in enumerate(words):
            if w != "Fl":
                continue
            for arg in words[i + 1:]:
                if re.fullmatch(r"[A-Z][a-z]", arg):
                    break  # the next macro
                if arg == "|":
                    continue
                found |= {"-" + arg} if arg.startswith("-") else {"-" + c for c in arg}
    return found


def help_options(text):
    found = set()
    for line in text.splitlines():
        m = re.match(r"    (-(?:-[\w-]+|\w)(?: \| -\w)?)[ \[<]", line + " ")
        if m:
            found |= set(m.group(1).split(" | "))
    return found


def test_manual_synopsis_names_exactly_the_options_accepted():
    r = run([kitlib.binary("arpwarden"), "--help"])
    accepted = help_options(r.stdout)
    assert {"-f", "-e", "-d", "-h", "--foreground", "--check", "--help", "--version"} <= accepted
    page = kitlib.SOURCE / "docs" / "man" / "arpwarden.8"
    assert synopsis_options(page) == accepted
