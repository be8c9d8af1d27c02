"""BOOTP messages and raw frames for the relay's end-to-end tests."""
import socket
import struct

BOOTREQUEST, BOOTREPLY = 1, 2
COOKIE = bytes([99, 130, 83, 99])
HEADER = struct.Struct("!BBBBIHH4s4s4s4s16s64s128s")


def message(op, xid=0x1234, secs=5, hops=0, ciaddr="0.0.0.0", yiaddr="0.0.0.0",
            siaddr="0.0.0.0", giaddr="0.0.0.0", chaddr=b"\x08\x00\x2b\x01\x02\x03",
            vend=COOKIE + b"\xff", size=300):
    head = HEADER.pack(op, 1, len(chaddr), hops, xid, secs, 0,
                       socket.inet_aton(ciaddr), socket.inet_aton(yiaddr),
                       socket.inet_aton(siaddr), socket.inet_aton(giaddr),
                       chaddr.ljust(16, b"\0"), b"", b"")
    body = head + vend
    return body.ljust(size, b"\0")


def parse(data):
    (op, htype, hlen, hops, xid, secs, _unused, ci, yi, si, gi, chaddr,
     _sname, _file) = HEADER.unpack_from(data)
    return dict(op=op, htype=htype, hlen=hlen, hops=hops, xid=xid, secs=secs,
                ciaddr=socket.inet_ntoa(ci), yiaddr=socket.inet_ntoa(yi),
                siaddr=socket.inet_ntoa(si), giaddr=socket.inet_ntoa(gi),
                chaddr=chaddr[:hlen].hex(), len=len(data))


def _checksum(data):
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack(f"!{len(data) // 2}H", data))
    while total >> 16:
        total = (total & 0xffff) + (total >> 16)
    return ~total & 0xffff


def broadcast_frame(src_mac, payload, sport=68, dport=67):
    """Ethernet + IPv4 + UDP from 0.0.0.0 to 255.255.255.255, as a client
    without an address sends it."""
    udp_len = 8 + len(payload)
    udp = struct.pack("!HHHH", sport, dport, udp_len, 0) + payload
    ip = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + udp_len, 1, 0, 64, 17, 0,
                     socket.inet_aton("0.0.0.0"), socket.inet_aton("255.255.255.255"))
    ip = ip[:10] + struct.pack("!H", _checksum(ip)) + ip[12:]
    return b"\xff" * 6 + src_mac + b"\x08\x00" + ip + udp


def udp_from_frame(frame):
    """(dst_mac, src_ip, dst_ip, sport, dport, payload) of an IPv4/UDP frame, or None."""
    if len(frame) < 42 or frame[12:14] != b"\x08\x00":
        return None
    ihl = (frame[14] & 0x0f) * 4
    if frame[23] != 17 or len(frame) < 14 + ihl + 8:
        return None
    src, dst = socket.inet_ntoa(frame[26:30]), socket.inet_ntoa(frame[30:34])
    u = 14 + ihl
    sport, dport, ulen = struct.unpack_from("!HHH", frame, u)
    return frame[0:6], src, dst, sport, dport, frame[u + 8:u + ulen]
