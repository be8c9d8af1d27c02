"""filegate with real clients: the system's sftp client starting it over
pipes, and paramiko's SFTP client."""
import os
import re
import stat
import subprocess

import pytest

import kitlib
from sftpwire import VENDOR, PipeChannel

SFTP = "/usr/bin/sftp"


@pytest.fixture
def filegate():
    return kitlib.binary("filegate")


def run_batch(filegate, cwd, commands, args="", client_opts=()):
    if not os.path.exists(SFTP):
        pytest.skip("sftp client not installed")
    batch = cwd / "batch"
    batch.write_text("\n".join(commands) + "\n")
    env = dict(os.environ, TZ="UTC")
    return subprocess.run([SFTP, "-q", *client_opts, "-D", f"{filegate} {args}".strip(), "-b", str(batch)],
                          cwd=cwd, env=env, capture_output=True, text=True, timeout=60)


def test_sftp_client_transfers_lists_and_changes(filegate, tmp_path):
    data = os.urandom(3 * 1024 * 1024 + 123)
    (tmp_path / "src.bin").write_bytes(data)
    (tmp_path / "notes.txt").write_text("hello\n")
    (tmp_path / "other.txt").write_text("other\n")
    os.chmod(tmp_path / "notes.txt", 0o644)
    os.utime(tmp_path / "notes.txt", (1500000000, 1500000000))
    r = run_batch(filegate, tmp_path, [
        "put src.bin up.bin",
        "get up.bin down.bin",
        "ls -l",
        "mkdir sub",
        "rename up.bin sub/moved.bin",
        "rename other.txt sub/moved.bin",
        "symlink notes.txt link.txt",
        "chmod 600 notes.txt",
        "put -p notes.txt sub/kept.txt",
        "ls -l sub",
        "rm sub/moved.bin",
        "rm sub/kept.txt",
        "rmdir sub",
    ])
    assert r.returncode == 0, r.stderr
    assert (tmp_path / "down.bin").read_bytes() == data
    big = run_batch(filegate, tmp_path, ["put src.bin big.bin", "get big.bin bigdown.bin"],
                    client_opts=("-B", "261120"))
    assert big.returncode == 0, big.stderr
    assert (tmp_path / "bigdown.bin").read_bytes() == data
    # The long-listing lines as the server made them.
    assert re.search(r"^-rw-r--r--    1 root     root            6 Jul 14  2017 notes.txt$", r.stdout, re.M), r.stdout
    assert re.search(r"^-rw-r--r--    1 root     root     %8d \w{3} [ \d]\d \d\d:\d\d src.bin$" % len(data),
                     r.stdout, re.M), r.stdout
    # The client renames with posix-rename: the second rename replaced the
    # file it was moved onto (a plain RENAME never does: see the paramiko test).
    assert "moved.bin" in r.stdout
    assert not (tmp_path / "other.txt").exists()
    assert (tmp_path / "notes.txt").exists()
    assert os.readlink(tmp_path / "link.txt") == "notes.txt"
    assert stat.S_IMODE(os.stat(tmp_path / "notes.txt").st_mode) == 0o600
    # put -p set the mode and times on the copy.
    assert re.search(r"^-rw-------    1 root     root            6 Jul 14  2017 kept.txt$", r.stdout, re.M), r.stdout
    assert not (tmp_path / "sub").exists()


def test_sftp_client_read_only_refuses_changes(filegate, tmp_path):
    (tmp_path / "f").write_text("x")
    (tmp_path / "e").write_text("y")
    os.symlink("f", tmp_path / "l")
    r = run_batch(filegate, tmp_path, ["get f g", "df -h", "-put f h", "-mkdir d", "-rm f",
                                       "-ln f hl", "-rename f e", "-cp f c", "-chown -h 4321 l"],
                  args="-R")
    assert r.returncode == 0, r.stderr
    assert (tmp_path / "g").read_text() == "x"
    for made in ("h", "d", "hl", "c"):
        assert not (tmp_path / made).exists(), made
    assert (tmp_path / "f").exists() and (tmp_path / "e").read_text() == "y"
    assert os.lstat(tmp_path / "l").st_uid == 0
    assert r.stderr.count("Permission denied") >= 7, r.stderr
    assert "Size" in r.stdout  # df still answers


def test_sftp_client_uses_the_extensions(filegate, tmp_path):
    """What the stock client does once it recognises the extensions: df,
    hard links, rename onto a file, server-side copy, chown -h, and block
    sizes taken from the limits reply."""
    data = os.urandom(700 * 1024 + 5)
    (tmp_path / "src.bin").write_bytes(data)
    (tmp_path / "old.txt").write_text("old")
    (tmp_path / "new.txt").write_text("new")
    (tmp_path / "target.txt").write_text("t")
    os.symlink("target.txt", tmp_path / "link")
    r = run_batch(filegate, tmp_path, [
        "df -h",
        "df -i",
        "ln src.bin hard.bin",
        "rename new.txt old.txt",
        "cp src.bin copy.bin",
        "chown -h 4321 link",
        "chgrp -h 4322 link",
        "put src.bin up.bin",
        "get up.bin down.bin",
    ], client_opts=("-vvv",))
    assert r.returncode == 0, r.stderr
    assert "Unrecognised server extension" not in r.stderr
    assert "does not support" not in r.stderr
    assert re.search(r"^\s+Size\s+Used\s+Avail", r.stdout, re.M), r.stdout
    assert re.search(r"^\s+Inodes\s+Used\s+Avail", r.stdout, re.M), r.stdout
    assert os.stat(tmp_path / "hard.bin").st_ino == os.stat(tmp_path / "src.bin").st_ino
    assert (tmp_path / "old.txt").read_text() == "new" and not (tmp_path / "new.txt").exists()
    # Each change went as the extension the client has for it.
    for sent in ("SSH2_FXP_EXTENDED(posix-rename" + VENDOR + ")", "SSH2_FXP_EXTENDED(hardlink" + VENDOR + ")",
                 "SSH2_FXP_EXTENDED(lsetstat" + VENDOR + ")", "SSH2_FXP_EXTENDED(statvfs" + VENDOR + ")",
                 "Sent message copy-data "):
        assert sent in r.stderr, sent
    assert (tmp_path / "copy.bin").read_bytes() == data
    st = os.lstat(tmp_path / "link")
    assert (st.st_uid, st.st_gid) == (4321, 4322)
    assert os.stat(tmp_path / "target.txt").st_uid == 0
    assert "server upload/download buffer sizes 261120 / 65536; using 261120 / 65536" in r.stderr
    assert (tmp_path / "down.bin").read_bytes() == data


def test_sftp_client_ls_l_shows_the_server_listing(filegate, tmp_path):
    (tmp_path / "d").mkdir()
    (tmp_path / "d" / "a.txt").write_text("12345")
    os.utime(tmp_path / "d" / "a.txt", (1500000000, 1500000000))
    r = run_batch(filegate, tmp_path, ["ls -l d"])
    assert r.returncode == 0, r.stderr
    assert re.search(r"^-rw-r--r--    1 root     root            5 Jul 14  2017 a.txt$", r.stdout, re.M), r.stdout


@pytest.mark.parametrize("direction", ["download", "upload"])
def test_scp_tilde_user_paths(filegate, sandbox, tmp_path, direction):
    """scp in its SFTP mode needs expand-path for ~user paths."""
    scp = kitlib.require_tool("scp")
    home = tmp_path / "home"
    home.mkdir()
    sandbox.add_user("gatetester", 3101, 3101, home=str(home))
    payload = os.urandom(100000)
    local = tmp_path / "local.bin"
    if direction == "download":
        (home / "sub").mkdir()
        (home / "sub" / "remote.bin").write_bytes(payload)
        argv = [scp, "-q", "-D", filegate, "x:~gatetester/sub/remote.bin", str(local)]
    else:
        local.write_bytes(payload)
        argv = [scp, "-q", "-D", filegate, str(local), "x:~gatetester/up.bin"]
    r = sandbox.run(argv, timeout=60)
    assert r.returncode == 0, r.stderr
    got = local if direction == "download" else home / "up.bin"
    assert got.read_bytes() == payload


@pytest.fixture
def sftp(filegate, tmp_path):
    paramiko = pytest.importorskip("paramiko")
    proc = subprocess.Popen([filegate], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, cwd=tmp_path)
    client = paramiko.SFTPClient(PipeChannel(proc))
    try:
        yield client
    finally:
        client.close()
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def test_paramiko_client(sftp, tmp_path):
    data = os.urandom(2 * 1024 * 1024 + 7)
    (tmp_path / "a.bin").write_bytes(data)
    sftp.get("a.bin", str(tmp_path / "b.bin"))
    assert (tmp_path / "b.bin").read_bytes() == data
    sftp.put(str(tmp_path / "a.bin"), "c.bin")
    assert (tmp_path / "c.bin").read_bytes() == data

    assert sftp.normalize(".") == str(tmp_path.resolve())
    sftp.mkdir("d", 0o700)
    assert stat.S_IMODE(sftp.stat("d").st_mode) == 0o700
    names = {a.filename: a for a in sftp.listdir_attr(".")}
    assert {"a.bin", "b.bin", "c.bin", "d"} <= set(names)
    assert names["a.bin"].st_size == len(data)
    assert names["a.bin"].longname.startswith("-rw")

    sftp.symlink("a.bin", "l")
    assert sftp.readlink("l") == "a.bin"
    assert stat.S_ISLNK(sftp.lstat("l").st_mode)
    assert sftp.stat("l").st_size == len(data)
    sftp.chmod("c.bin", 0o640)
    sftp.truncate("c.bin", 10)
    sftp.utime("c.bin", (1000000000, 1200000000))
    st = os.stat(tmp_path / "c.bin")
    assert (stat.S_IMODE(st.st_mode), st.st_mtime, st.st_size) == (0o640, 1200000000, 10)

    with pytest.raises(IOError):
        sftp.rename("a.bin", "b.bin")  # never replaces
    sftp.rename("b.bin", "d/b.bin")
    sftp.posix_rename("c.bin", "a.bin")  # replaces, unlike rename
    assert (tmp_path / "a.bin").read_bytes() == data[:10] and not (tmp_path / "c.bin").exists()
    with sftp.open("log", "w") as f:
        f.write(b"one")
    with sftp.open("log", "a") as f:
        f.seek(0)
        f.write(b"two")
    with sftp.open("log", "r") as f:
        assert f.read() == b"onetwo"
        f.seek(3)
        assert f.read(2) == b"tw"
        assert f.stat().st_size == 6
    with pytest.raises(FileNotFoundError):
        sftp.open("missing", "r")
    sftp.remove("d/b.bin")
    sftp.rmdir("d")
    sftp.remove("l")
    assert not (tmp_path / "d").exists()
