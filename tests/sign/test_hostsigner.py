"""hostsigner end to end: installed set-user-id root, run by an unprivileged
account in a sandbox with test host keys and a test /etc/ssh/ssh_config; a
real loopback TCP connection is handed to it and its signatures are checked
with python3-cryptography."""
import os
import re

import pytest

import kitlib
from signer_support import CONFIG, ENABLED, USER, request_data, request_message, parse_reply


def test_installed_set_user_id_root(helper):
    st = os.stat(helper)
    assert st.st_uid == 0
    assert st.st_mode & 0o7777 == 0o4755


HELP = re.compile(r"usage: hostsigner\n(?:  .*\n)*    --help +\S.*\n    --version +\S.*\n")
VERSION = re.compile(r"hostsigner \(netkit\) \d+\.\d+(?:\.\d+)?\n")
# What the dynamic loader opens before the program runs.
LOADER_PATH = re.compile(r"/etc/ld\.so\.(?:cache|preload)|.*\.so(?:\.\d+)*")
CREDENTIAL_CALL = re.compile(r"^(?:get|set)\w*[ug]id\w*\(|^setgroups\(|^cap[gs]et\(", re.M)


@pytest.mark.parametrize("args, rc, out, err", [
    (["--help"], 0, HELP, ""),
    (["--version"], 0, VERSION, ""),
    # whatever stands beside it, and before any other word is looked at
    (["-x", "--version", "--bogus"], 0, VERSION, ""),
    (["--bogus"], 1, "", re.compile(r"hostsigner: unknown option '--bogus'\nusage: hostsigner\n(?:.*\n)+")),
], ids=["help", "version", "version-among-others", "unknown"])
def test_long_options_answer_before_any_privileged_work(signer, conn, args, rc, out, err):
    # Enabled, with a key and a valid request waiting: a run that went past
    # the options would sign it.
    signer.config(ENABLED)
    signer.install_keys("ed25519")
    key = signer.keys["ed25519"]
    request = request_message(conn.fileno(),
                              request_data(key.alg, key.blob, conn.local_name + ".", USER[0]))
    got_rc, got_out, got_err = signer.run(request, conn, args=args)
    assert got_rc == rc, got_err
    kitlib.expect_text(got_out.decode(), out)
    kitlib.expect_text(got_err, err)
    # Traced (as root: a traced program runs without its set-user-id bit),
    # the run opens nothing but what the loader maps, reads no request and
    # neither asks for nor changes an identity. (A sanitizer build's runtime
    # opens files of its own, so only the plain build is traced.)
    if kitlib.sanitized():
        return
    strace = kitlib.require_tool("strace")
    r = signer.sb.run([strace, "-f", "-qq", "-e", "trace=%file,%creds,read", "-e", "signal=none",
                       str(signer.helper), *args], input=request, text=False, pass_fds=(conn.fileno(),))
    assert r.returncode == rc
    trace = r.stderr.decode(errors="replace")
    calls = [line for line in trace.splitlines() if line and not line.startswith(("usage", " ", "hostsigner"))]
    assert calls and calls[0].startswith("execve("), trace
    paths = [p for line in calls[1:] for p in re.findall(r'"(/[^"]*)"', line)]
    assert paths and all(LOADER_PATH.fullmatch(p) for p in paths), paths
    assert not CREDENTIAL_CALL.search(trace), trace
    assert not re.search(r"^read\(0,", trace, re.M), trace


@pytest.mark.parametrize("kind", ["ed25519", "ecdsa", "rsa"])
def test_signature_verifies_with_the_host_public_key(signer, conn, kind):
    signer.config("# system-wide defaults\n" + ENABLED)
    signer.install_keys("ed25519", "ecdsa", "rsa")
    data, (rc, out, err) = signer.sign(kind, conn)
    assert rc == 0, err
    alg = signer.keys[kind].verify(parse_reply(out), data)
    if kind == "rsa":
        # No algorithm is asked for: the library's SHA-2 signature is used.
        assert alg == "rsa-sha2-512"


def test_host_name_differing_only_in_case_is_accepted(signer, conn):
    signer.config("enablehostsigner=yes\n")
    signer.install_keys("ed25519")
    data, (rc, out, err) = signer.sign("ed25519", conn, chost=conn.local_name.upper() + ".")
    assert rc == 0, err
    signer.keys["ed25519"].verify(parse_reply(out), data)


@pytest.mark.parametrize("config", [
    None,
    "",
    "EnableHostSigner no\nEnableHostSigner yes\n",
    "Host realhost.example\n    EnableHostSigner yes\n",
    "Match !all\nEnableHostSigner yes\n",
])
def test_not_enabled(signer, conn, config):
    if config is not None:
        signer.config(config)
    signer.install_keys("ed25519")
    _, (rc, out, err) = signer.sign("ed25519", conn)
    assert rc == 255
    assert out == b""
    assert f"hostsigner not enabled in {CONFIG}" in err


def test_bad_configuration_line_ends_the_run(signer, conn):
    signer.config(ENABLED + "EnableHostSignr yes\nPort 22\n")
    signer.install_keys("ed25519")
    _, (rc, out, err) = signer.sign("ed25519", conn)
    assert rc == 255 and out == b""
    assert f"{CONFIG}: line 3: Bad configuration option: enablehostsignr" in err
    assert f"{CONFIG}: terminating, 1 bad configuration options" in err


@pytest.mark.parametrize("owner", ["root", "caller"])
def test_included_file_counts_only_when_root_owns_it(signer, conn, owner):
    # The system file includes a directory's files; one there that belongs
    # to the user who runs the helper must not enable it.
    signer.config("Include /etc/ssh/ssh_config.d/*.conf\n")
    included = signer.etc / "ssh_config.d"
    included.mkdir()
    conf = included / "caller.conf"
    conf.write_text(ENABLED)
    os.chmod(conf, 0o644)
    if owner == "caller":
        os.chown(conf, USER[1], USER[2])
    signer.install_keys("ed25519")
    data, (rc, out, err) = signer.sign("ed25519", conn)
    if owner == "root":
        assert rc == 0, err
        signer.keys["ed25519"].verify(parse_reply(out), data)
    else:
        assert rc == 255 and out == b""
        assert "Bad owner or permissions on /etc/ssh/ssh_config.d/caller.conf" in err


def test_no_key_files(signer, conn):
    signer.config(ENABLED)
    _, (rc, out, err) = signer.sign("ed25519", conn)
    assert rc == 255 and out == b""
    assert "could not open any host key" in err


def test_unreadable_key_files_only(signer, conn):
    signer.config(ENABLED)
    (signer.etc / "ssh_host_ed25519_key").write_text("not a key\n")
    os.chmod(signer.etc / "ssh_host_ed25519_key", 0o600)
    _, (rc, out, err) = signer.sign("ed25519", conn)
    assert rc == 255 and out == b""
    assert "no hostkey found" in err


def test_no_matching_host_key(signer, conn):
    signer.config(ENABLED)
    signer.install_keys("ed25519")
    _, (rc, out, err) = signer.sign("rsa", conn)
    assert rc == 255 and out == b""
    assert f"no matching hostkey found for key RSA {signer.keys['rsa'].fingerprint}" in err


def test_fingerprint_hash_setting_is_used(signer, conn):
    signer.config(ENABLED + "FingerprintHash md5\n")
    signer.install_keys("ed25519")
    _, (rc, out, err) = signer.sign("ecdsa", conn)
    assert rc == 255
    assert "no matching hostkey found for key ECDSA MD5:" in err


@pytest.mark.parametrize("fields", [
    {"session_id": b"\x01" * 48},
    {"msg_type": 51},
    {"service": "ssh-userauth"},
    {"method": "publickey"},
    {"alg": "ssh-foo"},
    {"alg": "ssh-rsa"},
    {"blob": b"\x00\x00\x00\x03abc"},
    {"chost": "NO-DOT"},
    {"chost": "other.example."},
    {"cuser": "root"},
    {"trailer": b"\x00"},
], ids=lambda f: next(iter(f)))
def test_invalid_request(signer, conn, fields):
    signer.config(ENABLED)
    signer.install_keys("ed25519", "ecdsa", "rsa")
    if fields.get("chost") == "NO-DOT":
        fields["chost"] = conn.local_name
    _, (rc, out, err) = signer.sign("ed25519", conn, **fields)
    assert rc == 255 and out == b""
    assert "not a valid request" in err


@pytest.mark.parametrize("fd", [0, 1, -1])
def test_bad_descriptor_number(signer, conn, fd):
    signer.config(ENABLED)
    signer.install_keys("ed25519")
    key = signer.keys["ed25519"]
    data = request_data(key.alg, key.blob, conn.local_name + ".", USER[0])
    rc, out, err = signer.run(request_message(fd, data), conn)
    assert rc == 255 and out == b""
    assert "bad fd" in err


def test_bad_version(signer, conn):
    signer.config(ENABLED)
    signer.install_keys("ed25519")
    key = signer.keys["ed25519"]
    data = request_data(key.alg, key.blob, conn.local_name + ".", USER[0])
    rc, out, err = signer.run(request_message(conn.fileno(), data, version=1), conn)
    assert rc == 255 and out == b""
    assert "bad version: received 1, expected 2" in err


def test_descriptor_that_is_not_open(signer, conn):
    signer.config(ENABLED)
    signer.install_keys("ed25519")
    key = signer.keys["ed25519"]
    data = request_data(key.alg, key.blob, conn.local_name + ".", USER[0])
    rc, out, err = signer.run(request_message(1000, data), conn)
    assert rc == 255
    assert "cannot get local name for fd" in err


def test_truncated_and_missing_requests(signer, conn):
    signer.config(ENABLED)
    signer.install_keys("ed25519")
    rc, out, err = signer.run(b"", conn)
    assert rc == 255 and "ssh_msg_recv failed" in err
    body = bytes([2]) + b"\x00\x00"
    rc, out, err = signer.run(len(body).to_bytes(4, "big") + body, conn)
    assert rc == 255 and "hostsigner: buffer error: " in err


def test_closed_standard_input_or_output_exits_with_status_1(signer):
    signer.config(ENABLED)
    signer.install_keys("ed25519")
    plain = kitlib.binary("hostsigner")  # not set-user-id: nothing reopens the descriptors
    for redirect in ("<&-", ">&-"):
        r = signer.sb.run(["sh", "-c", f'exec "$@" {redirect}', "sh", plain], text=True)
        assert r.returncode == 1, (redirect, r.stderr)
        assert r.stderr == ""


def test_closed_standard_input_when_set_user_id(signer):
    # The C library of a set-user-id program puts a write-only descriptor on
    # a closed descriptor 0, so the request cannot be read: no reply.
    signer.config(ENABLED)
    signer.install_keys("ed25519")
    r = signer.sb.run(["sh", "-c", 'exec "$@" <&-', "sh", *signer.argv()], text=True)
    assert r.returncode == 255, r.stderr
    assert r.stdout == ""
    assert "ssh_msg_recv failed" in r.stderr


def proc_ids(pid):
    ids = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("Uid", "Gid", "Groups"):
                ids[key] = value.split()
    return ids


def waiting_on_stdin(pid):
    try:
        with open(f"/proc/{pid}/syscall") as f:
            fields = f.read().split()
    except OSError:
        return False
    # read(0, ...) in progress: syscall 0 with descriptor 0
    return len(fields) > 1 and fields[0] == "0" and int(fields[1], 16) == 0


def test_runs_with_the_invoking_users_ids_while_waiting(signer, conn):
    signer.config(ENABLED)
    signer.install_keys("ed25519", "rsa")
    p = signer.popen(conn)
    try:
        kitlib.wait_until(lambda: waiting_on_stdin(p.pid), timeout=10, what="helper waiting on its request")
        _, uid, gid = USER
        ids = proc_ids(p.pid)
        assert ids["Uid"] == [str(uid)] * 4
        assert ids["Gid"] == [str(gid)] * 4
        assert ids["Groups"] == []
        # The host key descriptors were closed once the keys were loaded.
        fds = os.listdir(f"/proc/{p.pid}/fd")
        targets = [os.readlink(f"/proc/{p.pid}/fd/{fd}") for fd in fds]
        assert not any("ssh_host_" in t for t in targets), targets
        key = signer.keys["rsa"]
        data = request_data(key.alg, key.blob, conn.local_name + ".", USER[0])
        out, err = p.communicate(request_message(conn.fileno(), data), timeout=20)
        assert p.returncode == 0, err
        key.verify(parse_reply(out), data)
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()


def test_match_exec_command_runs_as_the_user_without_the_key_descriptors(signer, conn):
    out = signer.sb.dir("/var/tmp/signer-exec", mode=0o777)
    signer.config('Match exec "id -u > /var/tmp/signer-exec/id; ls -l /proc/$$/fd > /var/tmp/signer-exec/fds"\n'
                  "    EnableHostSigner yes\n")
    signer.install_keys("ed25519", "ecdsa", "rsa")
    data, (rc, reply, err) = signer.sign("ecdsa", conn)
    assert rc == 0, err
    signer.keys["ecdsa"].verify(parse_reply(reply), data)
    assert (out / "id").read_text().strip() == str(USER[1])
    fds = (out / "fds").read_text()
    assert "ssh_host_" not in fds, fds
