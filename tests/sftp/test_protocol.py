"""filegate driven by a raw client over pipes: the command line, start-up,
exit statuses, policy options, extensions and the session's syslog lines."""
import os
import re
import subprocess

import pytest

import kitlib
from sftpwire import (CLOSE, DATA, EXTENDED, EXTENDED_REPLY, HANDLE, MKDIR, NAME, OPEN, OPENDIR, READ,
                      REALPATH, REMOVE, STATUS, VENDOR, WRITE, Server, frame, s, u32, u64)

NAMES = ["open", "close", "read", "write", "lstat", "fstat", "setstat", "fsetstat", "opendir",
         "readdir", "remove", "mkdir", "rmdir", "realpath", "stat", "rename", "readlink",
         "symlink", "posix-rename", "statvfs", "fstatvfs", "hardlink", "fsync",
         "limits", "expand-path", "copy-data", "lsetstat"]


@pytest.fixture
def filegate():
    return kitlib.binary("filegate")


def run(argv, **kw):
    return subprocess.run(argv, capture_output=True, text=True, timeout=10, input="", **kw)


@pytest.mark.parametrize("word", ["requests", "REQUESTS"])
def test_query_requests(filegate, word):
    r = run([filegate, "-Q", word])
    assert (r.returncode, r.stdout.split("\n")) == (0, NAMES + [""])


@pytest.mark.parametrize("argv, status, stderr", [
    (["-Q", "other"], 1, "Invalid query type\n"),
    (["-h"], 1, "usage: filegate [-ehR] [-d start_directory] [-f log_facility] [-l log_level]\n"
                "\t[-P blacklisted_requests] [-p whitelisted_requests] [-u umask]\n"
                "       filegate -Q protocol_feature\n"),
    (["-x"], 1, "usage: filegate"),
])
def test_usage_and_query_errors(filegate, argv, status, stderr):
    r = run([filegate, *argv])
    assert r.returncode == status
    assert stderr in r.stderr


# Option errors are logged before logging reaches standard error: syslog has
# them, and standard error has them once, after the name and the option.
@pytest.mark.parametrize("argv, status, message", [
    (["-u", "1000"], 255, 'Invalid umask "1000"'),
    (["-u", "8"], 255, 'Invalid umask "8"'),
    (["-u", ""], 255, 'Invalid umask ""'),
    (["-u", "07x"], 255, 'Invalid umask "07x"'),
    (["-u", "abc"], 255, 'Invalid umask "abc"'),
    (["-u", "99999999999999999999"], 255, 'Invalid umask "99999999999999999999"'),
    (["-e", "-u", "-1"], 255, 'Invalid umask "-1"'),
    (["-P", "read", "-P", "write"], 255, "Refused requests already set"),
    (["-p", "read", "-p", "write"], 255, "Permitted requests already set"),
    (["-l", "LOUD"], 1, 'Invalid log level "LOUD"'),
    (["-f", "NOWHERE"], 1, 'Invalid log facility "NOWHERE"'),
])
def test_option_errors(filegate, sandbox, argv, status, message):
    log = sandbox.syslog()
    r = sandbox.run([filegate, *argv], input="", timeout=10)
    assert r.returncode == status
    log.wait_for(re.escape(message), ident="filegate")
    assert r.stderr.count(message) == 1, r.stderr
    assert r.stderr.startswith(f"filegate: {argv[-2]}: {message}\n"), r.stderr


HELP = re.compile(r"usage: filegate \[-ehR\] .*\n\t.*\n       filegate -Q protocol_feature\n"
                  r"(?:    -\w \S* +\S.*\n){11}    --help +\S.*\n    --version +\S.*\n")
VERSION = re.compile(r"filegate \(netkit\) \d+\.\d+(?:\.\d+)?\n")
NO_ACCOUNT = 4242


@pytest.mark.parametrize("args, rc, out, err", [
    (["--help"], 0, HELP, ""),
    (["--version"], 0, VERSION, ""),
    # before any other word is looked at, a bad value included
    (["-u", "8", "--version", "--bogus"], 0, VERSION, ""),
    (["--bogus"], 1, "", re.compile(r"filegate: unknown option '--bogus'\nusage: filegate (?:.*\n)+")),
    # without them, a run for a uid without an account ends at once
    ([], 1, "", f"No user found for uid {NO_ACCOUNT}\n"),
], ids=["help", "version", "version-among-others", "unknown", "none"])
def test_long_options_answer_before_the_session(filegate, args, rc, out, err):
    kitlib.require_root()
    # Run for a uid the password database lacks, with an INIT waiting on an
    # open pipe: a server that went past its options would fail on the
    # account, or read the INIT and wait for more.
    with kitlib.unread_input(frame(1, u32(3))) as stdin:
        run = subprocess.run(["setpriv", f"--reuid={NO_ACCOUNT}", f"--regid={NO_ACCOUNT}",
                              "--clear-groups", filegate, *args],
                             stdin=stdin, capture_output=True, text=True, timeout=10)
        assert run.returncode == rc, run.stderr
        kitlib.expect_text(run.stdout, out)
        kitlib.expect_text(run.stderr, err)


def test_umask_and_c_option(filegate, tmp_path):
    srv = Server([filegate, "-u", "0077", "-c", "-R"], cwd=tmp_path)
    srv.init()
    # -R came after -c and was ignored: a creating open works.
    srv.request(OPEN, u32(1) + s("new") + u32(0x1a) + u32(0))
    assert srv.reply().type == 102
    assert srv.finish()[0] == 0
    assert oct(os.stat(tmp_path / "new").st_mode & 0o777) == oct(0o600)


def test_start_directory_expansion(filegate, tmp_path):
    (tmp_path / "root").mkdir()
    srv = Server([filegate, "-d", str(tmp_path) + "/%u"], cwd="/")
    srv.init()
    srv.request(REALPATH, u32(1) + s("."))
    r = srv.reply()
    r.u32()
    assert r.u32() == 1
    assert r.str().decode() == str(tmp_path / "root")
    assert srv.finish()[0] == 0


@pytest.mark.parametrize("first", [
    frame(OPEN, u32(1) + s("x") + u32(1) + u32(0)),
    frame(EXTENDED, u32(1) + s("fsync" + VENDOR)),
])
def test_request_before_init_is_fatal(filegate, first):
    srv = Server([filegate, "-e"])
    srv.send(first)
    status, err = srv.finish()
    assert status == 255
    assert ("Received 3 request before init" in err) or ("Received extended request before init" in err)


def test_oversized_message_ends_with_status_11(filegate):
    srv = Server([filegate, "-e", "-l", "INFO"], env=dict(os.environ, SSH_CONNECTION="10.1.2.3 5000 10.0.0.1 22"))
    srv.init()
    srv.send(u32(262145) + b"\x05")
    status, err = srv.finish()
    assert status == 11
    assert "bad message from 10.1.2.3 local user root" in err


def test_largest_message_split_unknown_type_and_eof(filegate, tmp_path):
    srv = Server([filegate], cwd=tmp_path)
    srv.init()
    # A WRITE of exactly 262144 bytes after the length field, sent in pieces.
    srv.request(OPEN, u32(1) + s("f") + u32(0x1a) + u32(0))
    h = srv.reply()
    h.u32()
    handle = h.str()
    body = u32(2) + s(handle) + u64(0)
    data = b"d" * (262144 - 1 - len(body) - 4)
    msg = frame(WRITE, body + s(data))
    assert len(msg) == 4 + 262144
    srv.send(msg[:4])
    assert srv.reply(timeout=0.2) is None
    for i in range(4, len(msg), 100000):
        srv.send(msg[i:i + 100000])
    r = srv.reply()
    assert (r.type, r.u32(), r.u32()) == (STATUS, 2, 0)
    # An unknown type gets no reply; the next request is served.
    srv.request(99, u32(3))
    assert srv.status(CLOSE, s(handle), 4) == 0
    assert (tmp_path / "f").stat().st_size == len(data)
    assert srv.finish()[0] == 0


def test_extensions(filegate, tmp_path):
    (tmp_path / "a").write_text("A")
    (tmp_path / "b").write_text("B")
    srv = Server([filegate], cwd=tmp_path)
    srv.init()
    assert srv.status(EXTENDED, s("posix-rename" + VENDOR) + s("a") + s("b"), 1) == 0
    assert (tmp_path / "b").read_text() == "A"
    assert srv.status(EXTENDED, s("hardlink" + VENDOR) + s("b") + s("c"), 2) == 0
    assert os.stat(tmp_path / "c").st_nlink == 2
    srv.request(EXTENDED, u32(3) + s("statvfs" + VENDOR) + s("."))
    r = srv.reply()
    assert (r.type, r.u32()) == (EXTENDED_REPLY, 3)
    st = os.statvfs(tmp_path)
    values = [r.u64() for _ in range(11)]
    assert values[0] == st.f_bsize and values[2] == st.f_blocks and values[10] == st.f_namemax
    srv.request(OPEN, u32(4) + s("c") + u32(0x3) + u32(0))
    h = srv.reply()
    h.u32()
    handle = h.str()
    srv.request(EXTENDED, u32(5) + s("fstatvfs" + VENDOR) + s(handle))
    r = srv.reply()
    assert (r.type, r.u32()) == (EXTENDED_REPLY, 5)
    assert srv.status(EXTENDED, s("fsync" + VENDOR) + s(handle), 6) == 0
    assert srv.status(CLOSE, s(handle), 7) == 0
    assert srv.status(EXTENDED, s("fsync" + VENDOR) + s(handle), 8) == 2
    assert srv.status(EXTENDED, s("statvfs@example.com") + s("."), 9) == 8
    assert srv.finish()[0] == 0


def test_write_running_past_its_message_never_reaches_the_next(filegate, tmp_path):
    """A WRITE whose data length claims more than its message holds, followed
    by a REMOVE that would supply the missing bytes: the request fails as a
    malformed one, nothing is written and the REMOVE is never acted on."""
    (tmp_path / "victim").write_text("keep")
    srv = Server([filegate, "-e", "-l", "INFO"], cwd=tmp_path)
    srv.init()
    handle = srv.handle(OPEN, s("f") + u32(0x1a) + u32(0), 1)
    attack = frame(WRITE, u32(2) + s(handle) + u64(0) + u32(4096) + b"only ten b")
    follower = frame(REMOVE, u32(3) + s("victim") + b"x" * 8192)
    srv.send(attack + follower)
    assert srv.reply(timeout=2) is None
    status, err = srv.finish()
    assert status == 255
    assert "process_write: buffer error" in err
    assert 'remove name "victim"' not in err
    assert (tmp_path / "f").read_bytes() == b""
    assert (tmp_path / "victim").read_text() == "keep"


def test_new_extensions_on_the_wire(filegate, tmp_path):
    (tmp_path / "src").write_bytes(b"0123456789")
    os.symlink("src", tmp_path / "link")
    srv = Server([filegate], cwd=tmp_path)
    srv.init()
    srv.request(EXTENDED, u32(1) + s("limits" + VENDOR))
    r = srv.reply()
    assert (r.type, r.u32()) == (EXTENDED_REPLY, 1)
    assert [r.u64() for _ in range(4)] == [262144, 65536, 261120, 1024]
    assert r.rest() == b""
    srv.request(EXTENDED, u32(2) + s("expand-path" + VENDOR) + s("~root"))
    r = srv.reply()
    assert (r.type, r.u32(), r.u32()) == (NAME, 2, 1)
    assert r.str().decode() == os.path.realpath(os.path.expanduser("~root"))
    rd = srv.handle(OPEN, s("src") + u32(0x1) + u32(0), 3)
    wr = srv.handle(OPEN, s("dst") + u32(0x1a) + u32(0), 4)
    assert srv.status(EXTENDED, s("copy-data") + s(rd) + u64(3) + u64(0) + s(wr) + u64(1), 5) == 0
    assert (tmp_path / "dst").read_bytes() == b"\0" + b"3456789"
    assert srv.status(EXTENDED, s("lsetstat" + VENDOR) + s("link") + u32(0x8) + u32(1000) + u32(2000), 6) == 0
    assert os.lstat(tmp_path / "link").st_mtime == 2000
    assert os.stat(tmp_path / "src").st_mtime != 2000
    assert srv.finish()[0] == 0


@pytest.mark.parametrize("nofile, beyond", [(None, 5000), (64, 100)])
def test_opens_beyond_the_handle_cap(filegate, tmp_path, nofile, beyond):
    """Opens past the cap answer failure and the session goes on; with a low
    descriptor limit the cap follows it. (The memory they may cost is
    measured by the benchmark.)"""
    import resource

    def limit():
        if nofile is not None:
            resource.setrlimit(resource.RLIMIT_NOFILE, (nofile, nofile))

    (tmp_path / "f").write_bytes(b"contents")
    srv = Server([filegate], cwd=tmp_path, preexec_fn=limit)
    srv.init()
    srv.request(EXTENDED, u32(1) + s("limits" + VENDOR))
    r = srv.reply()
    r.u32()
    cap = [r.u64() for _ in range(4)][3]
    assert cap == (1024 if nofile is None else nofile - 8)
    # Requests go in batches; every one gets its reply before the next batch.
    handles, refused, req_id = [], 0, 2
    total = cap + beyond
    while req_id - 2 < total:
        batch = min(200, total - (req_id - 2))
        kinds = [OPENDIR if i % 3 == 0 and req_id - 2 + i >= cap else OPEN for i in range(batch)]
        srv.send(b"".join(frame(k, u32(req_id + i) + (s(".") if k == OPENDIR else s("f") + u32(1) + u32(0)))
                          for i, k in enumerate(kinds)))
        for i in range(batch):
            r = srv.reply()
            assert r is not None and r.u32() == req_id + i
            if r.type == HANDLE:
                handles.append(r.str())
            else:
                assert (r.type, r.u32()) == (STATUS, 4)
                refused += 1
        req_id += batch
    assert (len(handles), refused) == (cap, beyond)
    srv.request(READ, u32(req_id) + s(handles[-1]) + u64(0) + u32(100))
    r = srv.reply()
    assert (r.type, r.u32(), r.str()) == (DATA, req_id, b"contents")
    assert srv.status(CLOSE, s(handles[0]), req_id + 1) == 0
    assert srv.handle(OPEN, s("f") + u32(1) + u32(0), req_id + 2) == handles[0]
    assert srv.finish()[0] == 0


@pytest.mark.parametrize("args, req, allowed", [
    (["-R"], (MKDIR, s("d") + u32(0)), False),
    (["-R"], (REALPATH, s(".")), True),
    (["-P", "remove", "-p", "remove,mkdir"], (REMOVE, s("f")), False),
    (["-P", "remove", "-p", "remove,mkdir"], (MKDIR, s("d") + u32(0)), True),
    (["-p", "read"], (OPEN, s("f") + u32(1) + u32(0)), False),
    (["-P", "fsync"], (EXTENDED, s("statvfs" + VENDOR) + s(".")), True),
    (["-P", "statvfs"], (EXTENDED, s("statvfs" + VENDOR) + s(".")), False),
    (["-R"], (EXTENDED, s("copy-data") + s(b"\0\0\0\0") + u64(0) + u64(0) + s(b"\0\0\0\0") + u64(0)), False),
    (["-R"], (EXTENDED, s("lsetstat" + VENDOR) + s("f") + u32(0)), False),
    (["-R"], (EXTENDED, s("expand-path" + VENDOR) + s(".")), True),
    (["-P", "lsetstat"], (EXTENDED, s("lsetstat" + VENDOR) + s("f") + u32(0)), False),
    (["-P", "copy-data"], (EXTENDED, s("limits" + VENDOR)), True),
    (["-p", "limits"], (EXTENDED, s("limits" + VENDOR)), True),
    (["-p", "limits"], (EXTENDED, s("expand-path" + VENDOR) + s(".")), False),
])
def test_policy_options(filegate, tmp_path, args, req, allowed):
    (tmp_path / "f").write_text("")
    srv = Server([filegate, "-e", "-l", "VERBOSE", *args], cwd=tmp_path)
    srv.init()
    type_, body = req
    srv.request(type_, u32(7) + body)
    r = srv.reply()
    r.u32()
    refused = r.type == STATUS and r.u32() == 3
    status, err = srv.finish()
    assert status == 0
    assert refused == (not allowed), err
    if not allowed:
        assert "Refusing" in err


def test_session_syslog_lines(filegate, sandbox, tmp_path):
    log = sandbox.syslog()
    work = tmp_path / "work"
    work.mkdir()
    (work / "f").write_bytes(b"0123456789")
    argv = sandbox.wrap(["/usr/bin/env", "SSH_CONNECTION=198.51.100.7 40000 198.51.100.1 22",
                         filegate, "-l", "INFO", "-f", "LOCAL3"])
    srv = Server(argv, cwd=work)
    srv.init()
    srv.request(OPEN, u32(1) + s("f") + u32(1) + u32(0))
    h = srv.reply()
    h.u32()
    handle = h.str()
    srv.request(READ, u32(2) + s(handle) + u64(0) + u32(4))
    assert srv.reply().type == 103
    srv.request(11, u32(3) + s("."))
    assert srv.reply().type == 102
    status, _ = srv.finish()
    assert status == 0
    line = log.wait_for(r"session closed for local user root from \[198\.51\.100\.7\]", ident="filegate")
    texts = [l.text for l in log.lines(ident="filegate")]
    assert texts[0] == "session opened for local user root from [198.51.100.7]"
    assert 'open "f" flags READ mode 0666' in texts
    assert 'forced close "f" bytes read 4 written 0' in texts
    assert 'forced closedir "."' in texts
    assert texts[-1] == line.text
    assert line.facility == "local3"


def test_malformed_ssh_connection(filegate):
    r = run(["/usr/bin/env", "SSH_CONNECTION=nospace", filegate, "-e"])
    assert r.returncode == 255
    assert 'Malformed SSH_CONNECTION variable: "nospace"' in r.stderr


def test_version2_status_trailing_bytes_and_bad_handles(filegate, tmp_path):
    srv = Server([filegate], cwd=tmp_path)
    srv.init(version=2)
    # A version-2 client gets id and code only.
    srv.request(CLOSE, u32(1) + s(b"\0\0\0"))
    r = srv.reply()
    assert (r.type, r.u32(), r.u32(), r.rest()) == (STATUS, 1, 2, b"")
    srv.init(version=3)
    for bad in (b"\0\0\0", b"\0\0\0\0\0"):
        assert srv.status(CLOSE, s(bad), 2) == 2
        assert srv.status(READ, s(bad) + u64(0) + u32(10), 3) == 4
    # Trailing bytes after a request's fields are skipped.
    srv.request(REALPATH, u32(4) + s("/") + b"trailing garbage")
    r = srv.reply()
    assert (r.type, r.u32(), r.u32(), r.str()) == (104, 4, 1, b"/")
    srv.request(CLOSE, u32(5) + s(b"\0\0\0\0"))
    r = srv.reply()
    assert (r.type, r.u32(), r.u32(), r.str(), r.str()) == (STATUS, 5, 2, b"No such file", b"")
    assert srv.finish()[0] == 0
