"""A small ONC RPC client over UDP for the tests, usable as a module or, to
run inside a lab namespace, as a command printing one JSON line:

    rpcwire.py call PORT PROG VERS PROC [--unix] [--args HEX] [--timeout S] [--count N]
    rpcwire.py getport PROG VERS
"""
import json
import os
import socket
import struct
import sys

CALL, REPLY = 0, 1
AUTH_NONE, AUTH_UNIX = 0, 1
SUCCESS, PROG_UNAVAIL, PROG_MISMATCH, PROC_UNAVAIL, GARBAGE_ARGS, SYSTEM_ERR = range(6)


def xdr_string(s):
    b = s.encode() if isinstance(s, str) else s
    return struct.pack(">I", len(b)) + b + b"\0" * (-len(b) % 4)


def call_message(xid, prog, vers, proc, args=b"", unix=False):
    if unix:
        body = struct.pack(">I", 0) + xdr_string("kit-test") + struct.pack(">III", 0, 0, 0)
        cred = struct.pack(">II", AUTH_UNIX, len(body)) + body
    else:
        cred = struct.pack(">II", AUTH_NONE, 0)
    return (struct.pack(">IIIIII", xid, CALL, 2, prog, vers, proc) + cred +
            struct.pack(">II", AUTH_NONE, 0) + args)


def parse_reply(data, xid):
    """{'accept': n, 'body': bytes} or {'accept': 2, 'low':, 'high':} or {'denied': n}."""
    rxid, kind, stat = struct.unpack_from(">III", data, 0)
    assert rxid == xid and kind == REPLY, (rxid, kind)
    if stat != 0:
        return {"denied": struct.unpack_from(">I", data, 12)[0]}
    flavor, vlen = struct.unpack_from(">II", data, 12)
    off = 20 + vlen + (-vlen % 4)
    accept = struct.unpack_from(">I", data, off)[0]
    out = {"accept": accept}
    if accept == PROG_MISMATCH:
        out["low"], out["high"] = struct.unpack_from(">II", data, off + 4)
    else:
        out["body"] = data[off + 4:]
    return out


def call(port, prog, vers, proc, args=b"", unix=False, timeout=2.0, host="127.0.0.1"):
    """One call; the parsed reply, or None if none came within timeout."""
    xid = int.from_bytes(os.urandom(4), "big")
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.settimeout(timeout)
        s.sendto(call_message(xid, prog, vers, proc, args, unix), (host, port))
        try:
            data, _ = s.recvfrom(65536)
        except socket.timeout:
            return None
    return parse_reply(data, xid)


def getport(prog, vers, host="127.0.0.1"):
    r = call(111, 100000, 2, 3, struct.pack(">IIII", prog, vers, 17, 0), host=host)
    return struct.unpack(">I", r["body"][:4])[0] if r and r.get("accept") == SUCCESS else 0


def words(body):
    return list(struct.unpack(f">{len(body) // 4}I", body[:len(body) // 4 * 4]))


def main(argv):
    if argv[0] == "getport":
        print(json.dumps({"port": getport(int(argv[1]), int(argv[2]))}))
        return 0
    port, prog, vers, proc = map(int, argv[1:5])
    unix, args, timeout, count = False, b"", 2.0, 1
    rest = argv[5:]
    while rest:
        opt = rest.pop(0)
        if opt == "--unix":
            unix = True
        elif opt == "--args":
            args = bytes.fromhex(rest.pop(0))
        elif opt == "--timeout":
            timeout = float(rest.pop(0))
        elif opt == "--count":
            count = int(rest.pop(0))
    results = []
    for _ in range(count):
        r = call(port, prog, vers, proc, args, unix, timeout)
        if r is not None and "body" in r:
            r["body"] = r["body"].hex()
        results.append(r)
    print(json.dumps(results if count > 1 else results[0]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
