"""The SSH agent's side of tokenagent's pipe: framed messages on the
helper's standard input and output, and the SSH wire forms they carry."""
import os
import select
import struct
import subprocess
import time

ADD = 20
REMOVE = 21
SIGN = 13
FAILURE = 5
SUCCESS = 6
IDENTITIES = 12
SIGN_RESPONSE = 14
SIGN_FAILURE = 30


def string(b):
    if isinstance(b, str):
        b = b.encode()
    return struct.pack(">I", len(b)) + b


def frame(msg_type, body=b""):
    return struct.pack(">IB", len(body) + 1, msg_type) + body


class Reader:
    def __init__(self, data):
        self.data, self.off = data, 0

    def u32(self):
        (v,) = struct.unpack_from(">I", self.data, self.off)
        self.off += 4
        return v

    def string(self):
        n = self.u32()
        v = self.data[self.off:self.off + n]
        assert len(v) == n, "string runs past the message"
        self.off += n
        return v

    def done(self):
        return self.off == len(self.data)


def rsa_numbers(blob):
    """(e, n) of an ssh-rsa public-key blob."""
    r = Reader(blob)
    assert r.string() == b"ssh-rsa"
    e = int.from_bytes(r.string(), "big")
    n = int.from_bytes(r.string(), "big")
    assert r.done()
    return e, n


def rsa_blob(e, n):
    def mpint(v):
        b = v.to_bytes((v.bit_length() + 8) // 8, "big")
        return string(b)
    return string(b"ssh-rsa") + mpint(e) + mpint(n)


class Agent:
    """A running tokenagent and the requests an agent sends it."""

    def __init__(self, argv, popen=subprocess.Popen, **kw):
        self.proc = popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, **kw)
        self._buf = b""

    def send(self, data):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def request(self, msg_type, body=b""):
        self.send(frame(msg_type, body))

    def recv(self, timeout=20.0):
        """(type, body) of the next reply, or None if none comes in time."""
        deadline = time.monotonic() + timeout
        fd = self.proc.stdout.fileno()
        while True:
            if len(self._buf) >= 4:
                (n,) = struct.unpack_from(">I", self._buf)
                if len(self._buf) >= 4 + n:
                    msg, self._buf = self._buf[4:4 + n], self._buf[4 + n:]
                    return msg[0], msg[1:]
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            ready, _, _ = select.select([fd], [], [], left)
            if ready:
                chunk = os.read(fd, 65536)
                if not chunk:
                    return None
                self._buf += chunk

    def add(self, provider, pin):
        """(reply type, [(blob, provider name), ...])."""
        self.request(ADD, string(provider) + string(pin))
        t, body = self.recv()
        keys = []
        if t == IDENTITIES:
            r = Reader(body)
            for _ in range(r.u32()):
                keys.append((r.string(), r.string().decode()))
            assert r.done(), "identities answer longer than its count"
        return t, keys

    def sign(self, blob, data, flags=0):
        self.request(SIGN, string(blob) + string(data) + struct.pack(">I", flags))
        t, body = self.recv()
        if t == SIGN_RESPONSE:
            r = Reader(body)
            sig = r.string()
            assert r.done()
            return t, sig
        return t, None

    def remove(self, provider, pin=""):
        self.request(REMOVE, string(provider) + string(pin))
        return self.recv()[0]

    def unread(self):
        """Reply bytes received but not yet taken by recv()."""
        return self._buf

    def close(self, timeout=10.0):
        """Ends the input as the agent does; the exit status."""
        try:
            self.proc.stdin.close()
        except BrokenPipeError:
            pass
        # Whatever the helper still writes is kept for unread().
        deadline = time.monotonic() + timeout
        fd = self.proc.stdout.fileno()
        while time.monotonic() < deadline:
            ready, _, _ = select.select([fd], [], [], deadline - time.monotonic())
            if not ready:
                break
            chunk = os.read(fd, 65536)
            if not chunk:
                break
            self._buf += chunk
        return self.wait(timeout)

    def wait(self, timeout=10.0):
        try:
            return self.proc.wait(timeout)
        finally:
            self.proc.stdout.close()
            self.proc.stderr.close()

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
