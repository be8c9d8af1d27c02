"""Captures the first BOOTP reply that reaches an interface (run inside a
lab host) and prints its Ethernet and IP destinations as JSON, or null.

argv: interface timeout; "ready" is printed once the capture runs."""
import json
import sys

from scapy.all import IP, UDP, Ether, conf, sniff


def main():
    iface, timeout = sys.argv[1], float(sys.argv[2])
    conf.verb = 0
    got = sniff(iface=iface, filter="udp and dst port 68", count=1, timeout=timeout,
                started_callback=lambda: print("ready", flush=True))
    if not got:
        print("null")
        return
    frame = got[0]
    print(json.dumps({"eth_dst": frame[Ether].dst, "ip_dst": frame[IP].dst, "ip_src": frame[IP].src,
                      "sport": frame[UDP].sport}), flush=True)


if __name__ == "__main__":
    main()
