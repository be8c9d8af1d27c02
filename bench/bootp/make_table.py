"""Writes a generated host table for the BOOTP benchmarks: HOSTS entries on
subnets of 250 hosts, each subnet with a template; and the list of their
hardware addresses for the load generator.

usage: make_table.py HOSTS TABLE MACS
"""
import sys


def main():
    hosts, table, macs = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    with open(table, "w") as t, open(macs, "w") as m:
        for n in range(hosts):
            net, host = divmod(n, 250)
            if host == 0:
                t.write(f".net{net}:sm=255.255.255.0:gw=10.{100 + net // 250}.{net % 250}.254:\\\n"
                        f"\t:ds=10.99.0.53,10.99.0.54:dn=lab{net}:hd=/boot:bf=vmunix:\\\n"
                        f"\t:ts=10.99.0.123:to=3600:\n")
            mac = f"02:00:{n >> 24 & 255:02x}:{n >> 16 & 255:02x}:{n >> 8 & 255:02x}:{n & 255:02x}"
            t.write(f"h{n}:tc=.net{net}:ha=\"{mac}\":ip=10.{100 + net // 250}.{net % 250}.{host + 1}:"
                    f"hn:T129=\"{n}\":\n")
            m.write(mac + "\n")


if __name__ == "__main__":
    main()
