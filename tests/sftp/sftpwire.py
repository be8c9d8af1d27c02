"""A small SFTP client that frames messages itself, for what real clients
never send, and a pipe adapter that lets paramiko's client talk to a server
process over its standard input and output."""
import os
import re
import select
import struct
import subprocess
import time

import kitlib


def _ext_suffix():
    """The vendor suffix of extension names, from the one constant that holds it."""
    text = (kitlib.SOURCE / "ssh" / "common" / "wire_names.h").read_text()
    return re.search(r'#define SSH_EXT_SUFFIX "([^"]+)"', text).group(1)


VENDOR = _ext_suffix()

INIT, VERSION, OPEN, CLOSE, READ, WRITE = 1, 2, 3, 4, 5, 6
LSTAT, FSTAT, SETSTAT, FSETSTAT, OPENDIR, READDIR = 7, 8, 9, 10, 11, 12
REMOVE, MKDIR, RMDIR, REALPATH, STAT, RENAME, READLINK, SYMLINK = 13, 14, 15, 16, 17, 18, 19, 20
STATUS, HANDLE, DATA, NAME, ATTRS, EXTENDED, EXTENDED_REPLY = 101, 102, 103, 104, 105, 200, 201


def u32(v):
    return struct.pack(">I", v)


def u64(v):
    return struct.pack(">Q", v)


def s(v):
    if isinstance(v, str):
        v = v.encode()
    return u32(len(v)) + v


def frame(type_, body=b""):
    return u32(len(body) + 1) + bytes([type_]) + body


class Reply:
    def __init__(self, data):
        self.type = data[0]
        self.data = data
        self.pos = 1

    def u32(self):
        v = struct.unpack_from(">I", self.data, self.pos)[0]
        self.pos += 4
        return v

    def u64(self):
        v = struct.unpack_from(">Q", self.data, self.pos)[0]
        self.pos += 8
        return v

    def str(self):
        n = self.u32()
        v = self.data[self.pos:self.pos + n]
        self.pos += n
        return v

    def rest(self):
        return self.data[self.pos:]


class Server:
    """filegate (or the given argv) on a pair of pipes."""

    def __init__(self, argv, env=None, cwd=None, preexec_fn=None):
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=env, cwd=cwd, preexec_fn=preexec_fn)
        self.buf = b""

    def send(self, data):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def request(self, type_, body=b""):
        self.send(frame(type_, body))

    def reply(self, timeout=5.0):
        """The next reply, or None if none comes within the time-out."""
        deadline = time.monotonic() + timeout
        fd = self.proc.stdout.fileno()
        while True:
            if len(self.buf) >= 4:
                n = struct.unpack(">I", self.buf[:4])[0]
                if len(self.buf) >= 4 + n:
                    data, self.buf = self.buf[4:4 + n], self.buf[4 + n:]
                    return Reply(data)
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            r, _, _ = select.select([fd], [], [], left)
            if not r:
                return None
            chunk = os.read(fd, 65536)
            if not chunk:
                return None
            self.buf += chunk

    def init(self, version=3):
        self.request(INIT, u32(version))
        r = self.reply()
        assert r is not None and r.type == VERSION
        return r

    def handle(self, type_, body, id_):
        """Sends an OPEN or OPENDIR (body after the id); the handle it answers."""
        self.request(type_, u32(id_) + body)
        r = self.reply()
        assert r is not None and r.type == HANDLE, r and r.type
        assert r.u32() == id_
        return r.str()

    def status(self, type_, body, id_):
        """Sends a request whose body starts after the id; the STATUS code."""
        self.request(type_, u32(id_) + body)
        r = self.reply()
        assert r is not None and r.type == STATUS, r and r.type
        assert r.u32() == id_
        return r.u32()

    def finish(self, timeout=5.0):
        """Closes the input; exit status, standard error text."""
        try:
            self.proc.stdin.close()
        except BrokenPipeError:
            pass
        status = self.proc.wait(timeout=timeout)
        err = self.proc.stderr.read()
        self.proc.stdout.close()
        self.proc.stderr.close()
        return status, err.decode(errors="replace")

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()


class PipeChannel:
    """The socket-like object paramiko's SFTPClient reads from and writes to."""

    def __init__(self, proc):
        self.proc = proc

    def send(self, data):
        return os.write(self.proc.stdin.fileno(), data)

    def recv(self, n):
        return os.read(self.proc.stdout.fileno(), n)

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=10)

    def get_name(self):
        return "filegate-pipe"
