"""Helpers run inside lab namespaces by the relay tests.

  lab_tool.py responder ANSWERS_JSON   BOOTP server stand-in on port 67: prints
                                       one JSON line per datagram; answers
                                       requests whose chaddr is in ANSWERS
                                       (hex -> yiaddr) by a BOOTREPLY to giaddr:67
  lab_tool.py listen IFACE             prints one JSON line per UDP frame to
                                       port 68 seen on IFACE (raw socket)
  lab_tool.py broadcast IFACE HEX      sends HEX as a client's broadcast request
  lab_tool.py udp ADDR PORT HEX [SPORT] sends HEX as one UDP datagram, from
                                       port SPORT when given
  lab_tool.py on-stdin PORT -- ARGV    binds a UDP socket to PORT and executes
                                       ARGV with it on descriptor 0, as a
                                       super-server does
"""
import json
import os
import socket
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bootp_wire  # noqa: E402

ETH_P_ALL = 0x0003


def out(obj):
    sys.stdout.write(json.dumps(obj) + "\n")
    sys.stdout.flush()


def responder(answers):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("0.0.0.0", 67))
    out({"ready": True})
    while True:
        data, peer = s.recvfrom(2048)
        if len(data) < 300:
            continue
        m = bootp_wire.parse(data)
        m["from"] = peer[0]
        out(m)
        if m["op"] == bootp_wire.BOOTREQUEST and m["chaddr"] in answers:
            vend = (bootp_wire.COOKIE + bytes([1, 4, 255, 255, 255, 0])
                    + bytes([3, 4]) + socket.inet_aton(answers["router"]) + b"\xff")
            reply = bytearray(data)
            reply[0] = bootp_wire.BOOTREPLY
            reply[16:20] = socket.inet_aton(answers[m["chaddr"]])
            reply[20:24] = socket.inet_aton(answers["server"])
            reply[236:] = vend.ljust(len(data) - 236, b"\0")
            s.sendto(bytes(reply), (m["giaddr"], 67))


def listen(iface):
    s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_ALL))
    s.bind((iface, 0))
    out({"ready": True})
    while True:
        frame, addr = s.recvfrom(4096)
        if addr[2] == socket.PACKET_OUTGOING:
            continue
        u = bootp_wire.udp_from_frame(frame)
        if u is None or u[4] != 68:
            continue
        dst_mac, src, dst, sport, dport, payload = u
        m = bootp_wire.parse(payload) if len(payload) >= 300 else {}
        m.update(dst_mac=dst_mac.hex(":"), src_ip=src, dst_ip=dst, sport=sport, dport=dport)
        out(m)


def broadcast(iface, payload):
    s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW)
    s.bind((iface, 0))
    mac = bytes.fromhex(open(f"/sys/class/net/{iface}/address").read().strip().replace(":", ""))
    s.send(bootp_wire.broadcast_frame(mac, payload))


def udp(addr, port, payload, sport=None):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    if sport is not None:
        # Beside a responder already bound to the port in this namespace.
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind(("0.0.0.0", sport))
    s.sendto(payload, (addr, port))


def on_stdin(port, argv):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    s.bind(("0.0.0.0", port))
    os.dup2(s.fileno(), 0)
    s.close()
    os.execv(argv[0], argv)


def main(argv):
    cmd = argv[1]
    if cmd == "responder":
        responder(json.loads(argv[2]))
    elif cmd == "listen":
        listen(argv[2])
    elif cmd == "broadcast":
        broadcast(argv[2], bytes.fromhex(argv[3]))
    elif cmd == "udp":
        udp(argv[2], int(argv[3]), bytes.fromhex(argv[4]), int(argv[5]) if len(argv) > 5 else None)
    elif cmd == "on-stdin":
        assert argv[3] == "--"
        on_stdin(int(argv[2]), argv[4:])
    else:
        sys.exit(f"unknown command {cmd}")


if __name__ == "__main__":
    main(sys.argv)
