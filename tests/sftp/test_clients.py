"""filegate with real clients: the system's sftp client starting it over
pipes, and paramiko's SFTP client."""
import os
import re
import stat
import subprocess
import time

import pytest

import kitlib
from sftpwire import PipeChannel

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
    os.chmod(tmp_path / "notes.txt", 0o644)
    os.utime(tmp_path / "notes.txt", (1500000000, 1500000000))
    r = run_batch(filegate, tmp_path, [
        "put src.bin up.bin",
        "get up.bin down.bin",
        "ls -l",
        "mkdir sub",
        "rename up.bin sub/moved.bin",
        "-rename notes.txt sub/moved.bin",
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
    # rename never replaces: the second rename failed and left both files.
    assert "moved.bin" in r.stdout
    assert (tmp_path / "notes.txt").exists()
    assert os.readlink(tmp_path / "link.txt") == "notes.txt"
    assert stat.S_IMODE(os.stat(tmp_path / "notes.txt").st_mode) == 0o600
    # put -p set the mode and times on the copy.
    assert re.search(r"^-rw-------    1 root     root            6 Jul 14  2017 kept.txt$", r.stdout, re.M), r.stdout
    assert not (tmp_path / "sub").exists()


def test_sftp_client_read_only_refuses_changes(filegate, tmp_path):
    (tmp_path / "f").write_text("x")
    r = run_batch(filegate, tmp_path, ["get f g", "-put f h", "-mkdir d", "-rm f"], args="-R")
    assert r.returncode == 0, r.stderr
    assert (tmp_path / "g").read_text() == "x"
    assert not (tmp_path / "h").exists() and not (tmp_path / "d").exists()
    assert (tmp_path / "f").exists()
    assert "Permission denied" in r.stderr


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
    with pytest.raises(IOError):
        sftp.posix_rename("c.bin", "a.bin")  # the client asks for another vendor's extension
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
