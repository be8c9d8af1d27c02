"""Small link-layer helper run inside a lab namespace by the guard tests.

    arp_tool.py poke ADDR [SRC]     one UDP datagram to ADDR (the kernel asks ARP)
    arp_tool.py send IFACE HEX...   raw Ethernet frames out of IFACE
"""
import socket
import sys


def poke(addr, src=None):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    if src:
        s.bind((src, 0))
    s.sendto(b"guard-test", (addr, 9))


def send(iface, frames):
    s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW)
    s.bind((iface, 0))
    for f in frames:
        s.send(bytes.fromhex(f))


if __name__ == "__main__":
    if sys.argv[1] == "poke":
        poke(*sys.argv[2:4])
    elif sys.argv[1] == "send":
        send(sys.argv[2], sys.argv[3:])
    else:
        sys.exit(f"unknown command {sys.argv[1]}")
