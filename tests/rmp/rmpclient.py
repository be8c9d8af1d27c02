"""A boot client of the Remote Maintenance Protocol on a raw AF_PACKET socket.

Frames are IEEE 802.3 with an 802.2 LLC header (DSAP/SSAP 0xF8, control
0x0300) and the HP extension (destination extended SAP 0x0608 towards the
server, 0x0609 back), big-endian throughout.  The client asks for the
server's name and its file names, boots a file, reads it in lock step and
reports the boot complete.

As a module: RmpClient(ifname, netns=...) opens the socket inside a named
network namespace.  As a program (run inside the namespace, e.g. under
`ip netns exec`):  rmpclient.py IFNAME fetch NAME [--out FILE] [--chunk N]
prints one JSON line with the bytes, frames and seconds of the read loop.
"""
import contextlib
import ctypes
import json
import select
import socket
import struct
import sys
import time

ETH_P_802_2 = 0x0004
CLONE_NEWNET = 0x40000000
MULTICAST = bytes.fromhex("090009000004")

BOOT_REQ, READ_REQ, BOOT_DONE, BOOT_REPL, READ_REPL = 1, 2, 3, 0x81, 0x82
PROBE_SESSION = 0xFFFF
READ_MAX = 1482
MIN_FRAME = 60          # frames shorter than this are padded, as a real card does


@contextlib.contextmanager
def in_netns(name):
    """Run the body with this thread in the named network namespace."""
    if name is None:
        yield
        return
    libc = ctypes.CDLL("libc.so.6", use_errno=True)
    with open("/proc/self/ns/net") as home, open(f"/run/netns/{name}") as target:
        if libc.setns(target.fileno(), CLONE_NEWNET) != 0:
            raise OSError(ctypes.get_errno(), "setns")
        try:
            yield
        finally:
            if libc.setns(home.fileno(), CLONE_NEWNET) != 0:
                raise OSError(ctypes.get_errno(), "setns back")


def mac_text(b):
    return ":".join(f"{x:02x}" for x in b)


class Reply:
    def __init__(self, frame):
        self.frame = frame
        self.dst, self.src = frame[0:6], frame[6:12]
        self.length = struct.unpack(">H", frame[12:14])[0]
        self.dsap, self.ssap, self.ctrl = frame[14], frame[15], struct.unpack(">H", frame[16:18])[0]
        self.dxsap, self.sxsap = struct.unpack(">HH", frame[20:24])
        self.type, self.code = frame[24], frame[25]
        if self.type == BOOT_REPL:
            self.seq, self.session, self.version, n = struct.unpack(">IHHB", frame[26:35])
            self.name = frame[35:35 + n]
        elif self.type == READ_REPL:
            self.offset, self.session = struct.unpack(">IH", frame[26:32])
            self.data = frame[32:14 + self.length]


class RmpClient:
    def __init__(self, ifname, netns=None, mac=None, server=None, timeout=2.0):
        with in_netns(netns):
            self.sock = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_802_2))
            self.sock.bind((ifname, ETH_P_802_2))
        own = self.sock.getsockname()[4]
        self.mac = bytes(int(g or "0", 16) for g in mac.split(":")) if mac else own
        self.server = server or MULTICAST
        self.timeout = timeout
        self.frames_sent = 0

    def close(self):
        self.sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def send(self, rtype, body, code=0):
        payload = bytes([0xF8, 0xF8, 0x03, 0x00, 0, 0]) + struct.pack(">HH", 0x0608, 0x0609) + \
            bytes([rtype, code]) + body
        frame = self.server + self.mac + struct.pack(">H", len(payload)) + payload
        frame += bytes(max(0, MIN_FRAME - len(frame)))
        self.sock.send(frame)
        self.frames_sent += 1

    def recv(self, timeout=None, want=None):
        """The next reply to us (of type want, if given), or None at the deadline."""
        deadline = time.monotonic() + (self.timeout if timeout is None else timeout)
        while True:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.sock], [], [], left)[0]:
                return None
            frame = self.sock.recv(2048)
            if len(frame) < 26 or frame[0:6] != self.mac or frame[20:22] != b"\x06\x09":
                continue
            r = Reply(frame)
            if want is None or r.type == want:
                return r

    def drain(self):
        while self.recv(timeout=0) is not None:
            pass

    # -- requests

    def boot_request(self, seq, session, name, machine=b"HPS300"):
        name = name.encode() if isinstance(name, str) else name
        body = struct.pack(">IHH", seq, session, 2) + machine.ljust(20, b"\0")[:20] + bytes([len(name)]) + name
        self.send(BOOT_REQ, body)
        return self.recv(want=BOOT_REPL)

    def server_name(self):
        r = self.boot_request(0, PROBE_SESSION, b"")
        if r is not None and self.server == MULTICAST:
            self.server = r.src
        return r

    def file_name(self, k):
        return self.boot_request(k, PROBE_SESSION, b"")

    def file_names(self):
        names = []
        for k in range(1, 11):
            r = self.file_name(k)
            if r is None or r.code != 0:
                break
            names.append(r.name.decode())
        return names

    def boot(self, name, seq=1):
        return self.boot_request(seq, 0, name)

    def read(self, offset, session, size=READ_MAX, retries=3):
        for _ in range(retries):
            self.send(READ_REQ, struct.pack(">IHH", offset, session, size))
            while True:
                r = self.recv(want=READ_REPL)
                if r is None or r.offset == offset:
                    break
            if r is not None:
                return r
        return None

    def done(self, session):
        self.send(BOOT_DONE, struct.pack(">IH", 0, session))

    def fetch(self, name, chunk=READ_MAX, stats=None):
        """Boot name and read the whole file; returns its bytes."""
        r = self.boot(name)
        if r is None or r.code != 0:
            raise RuntimeError(f"boot of {name} refused: {None if r is None else r.code}")
        session = r.session
        data = bytearray()
        frames = 0
        start = time.monotonic()
        while True:
            rr = self.read(len(data), session, chunk)
            if rr is None:
                raise RuntimeError(f"no read reply at offset {len(data)}")
            frames += 1
            if rr.code == 2:
                break
            if rr.code != 0:
                raise RuntimeError(f"read at {len(data)} failed with code {rr.code}")
            data += rr.data
        if stats is not None:
            stats.update(bytes=len(data), frames=frames, seconds=time.monotonic() - start)
        self.done(session)
        return bytes(data)


def main(argv):
    import argparse
    ap = argparse.ArgumentParser(description="RMP boot client")
    ap.add_argument("ifname")
    ap.add_argument("command", choices=["fetch", "names"])
    ap.add_argument("name", nargs="?")
    ap.add_argument("--out")
    ap.add_argument("--chunk", type=int, default=READ_MAX)
    args = ap.parse_args(argv)
    with RmpClient(args.ifname) as c:
        if c.server_name() is None:
            print(json.dumps({"error": "no server"}))
            return 1
        if args.command == "names":
            print(json.dumps({"names": c.file_names()}))
            return 0
        stats = {}
        data = c.fetch(args.name, args.chunk, stats)
        if args.out:
            with open(args.out, "wb") as f:
                f.write(data)
        print(json.dumps(stats))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
