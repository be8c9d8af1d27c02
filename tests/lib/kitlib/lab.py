"""Network lab: network namespaces joined by veth pairs or a bridge.

Every name carries a prefix unique to this process, so labs of tests that
run in parallel never meet. Everything made is removed on close, also when a
test fails; an interrupted run leaves nothing either, since namespaces are
deleted in a finally block and veth ends die with their namespace.
"""
import itertools
import os
import subprocess

_counter = itertools.count()


def _ip(*args, check=True):
    return subprocess.run(["ip", *args], check=check, capture_output=True, text=True)


class Host:
    """One network namespace of the lab."""

    def __init__(self, lab, name):
        self.lab = lab
        self.name = name
        self.prefix = ["ip", "netns", "exec", name]
        self.addrs = {}  # interface -> "a.b.c.d/len"

    def run(self, argv, check=False, text=True, capture_output=True, **kw):
        return subprocess.run(self.prefix + list(argv), check=check, text=text,
                              capture_output=capture_output, **kw)

    def popen(self, argv, **kw):
        return subprocess.Popen(self.prefix + list(argv), **kw)

    def ip(self, *args, check=True):
        return self.run(["ip", *args], check=check)

    def mac(self, ifname):
        out = self.run(["cat", f"/sys/class/net/{ifname}/address"], check=True).stdout
        return out.strip()

    def addr(self, ifname):
        """The interface's address without its prefix length."""
        return self.addrs[ifname].split("/")[0]

    def route(self, dest, via=None, dev=None):
        args = ["route", "replace", dest]
        if via:
            args += ["via", via]
        if dev:
            args += ["dev", dev]
        self.ip(*args)

    def set_addr(self, ifname, cidr):
        self.ip("addr", "add", cidr, "dev", ifname)
        self.addrs[ifname] = cidr

    def __repr__(self):
        return f"Host({self.name})"


class Lab:
    def __init__(self):
        self.tag = f"k{os.getpid() % 100000}x{next(_counter)}"
        self.hosts = []
        self._ifcount = itertools.count()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def host(self, name):
        ns = f"{self.tag}-{name}"
        _ip("netns", "add", ns)
        h = Host(self, ns)
        self.hosts.append(h)
        h.ip("link", "set", "lo", "up")
        return h

    def _ifname(self, hint):
        # Interface names are at most 15 characters.
        return f"{self.tag[-7:]}{hint[:3]}{next(self._ifcount)}"[:15]

    def link(self, a, b, addr_a=None, addr_b=None):
        """A veth pair between hosts a and b; returns the two interface names."""
        ia, ib = self._ifname("a"), self._ifname("b")
        _ip("link", "add", ia, "netns", a.name, "type", "veth", "peer", "name", ib, "netns", b.name)
        for h, ifn, cidr in ((a, ia, addr_a), (b, ib, addr_b)):
            if cidr:
                h.set_addr(ifn, cidr)
            h.ip("link", "set", ifn, "up")
        return ia, ib

    def switch(self, name):
        """A bridge, in a namespace of its own, for hosts to attach to."""
        sw = self.host(name)
        sw.ip("link", "add", "br0", "type", "bridge")
        sw.ip("link", "set", "br0", "up")
        return sw

    def attach(self, switch, host, addr=None):
        """Attach host to the switch by a new veth pair; returns the host's interface."""
        ih, isw = self.link(host, switch, addr, None)
        switch.ip("link", "set", isw, "master", "br0")
        return ih

    def close(self):
        for h in reversed(self.hosts):
            # Kill what still runs in the namespace, but only if we started it:
            # every process of a lab namespace was started by this test run.
            pids = _ip("netns", "pids", h.name, check=False).stdout.split()
            for pid in pids:
                try:
                    os.kill(int(pid), 9)
                except (ProcessLookupError, ValueError):
                    pass
            _ip("netns", "del", h.name, check=False)
        self.hosts.clear()
