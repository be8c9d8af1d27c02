"""Crafted BOOTP requests for the end-to-end tests: a plain UDP client that
sends one BOOTREQUEST and waits for the reply (run inside a lab host)."""
import json
import socket
import struct
import sys

RFC1048 = bytes([99, 130, 83, 99])
CMU = b"CMU\0"


def request(mac, xid=0x1234, ciaddr="0.0.0.0", giaddr="0.0.0.0", sname=b"", file=b"",
            secs=0, vend=RFC1048 + b"\xff", htype=1, hlen=6, length=300, flags=0):
    chaddr = bytes.fromhex(mac.replace(":", "")).ljust(16, b"\0")
    pkt = struct.pack("!BBBBIHH4s4s4s4s16s64s128s", 1, htype, hlen, 0, xid, secs, flags,
                      socket.inet_aton(ciaddr), b"\0" * 4, b"\0" * 4, socket.inet_aton(giaddr),
                      chaddr, sname.ljust(64, b"\0"), file.ljust(128, b"\0"))
    pkt += vend
    return pkt.ljust(length, b"\0")


def parse(reply):
    op, htype, hlen, hops, xid, secs, flags, ci, yi, si, gi, ch, sname, file = struct.unpack(
        "!BBBBIHH4s4s4s4s16s64s128s", reply[:236])
    return {
        "op": op, "xid": xid, "len": len(reply), "flags": flags,
        "ciaddr": socket.inet_ntoa(ci), "yiaddr": socket.inet_ntoa(yi),
        "siaddr": socket.inet_ntoa(si), "giaddr": socket.inet_ntoa(gi),
        "sname": sname.split(b"\0")[0].decode(), "file": file.split(b"\0")[0].decode(),
        "vend": reply[236:].hex(),
    }


def main():
    """argv: server-address port listen-port timeout json-kwargs (those of
    request, and "device": the interface to send from)"""
    server, port, listen, timeout = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
    kw = json.loads(sys.argv[5])
    for k in ("sname", "file", "vend"):
        if k in kw:
            kw[k] = bytes.fromhex(kw[k])
    # A client without an address broadcasts out of its interface.
    device = kw.pop("device", None)
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    if device:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE, device.encode())
    s.bind(("0.0.0.0", listen))
    s.settimeout(timeout)
    s.sendto(request(**kw), (server, port))
    try:
        data, _ = s.recvfrom(4096)
        print(json.dumps(parse(data)))
    except socket.timeout:
        print("null")


if __name__ == "__main__":
    main()
