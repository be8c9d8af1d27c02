"""Super-server: programs run under a real xinetd inside the lab and sandbox,
or handed a socket on descriptor 0 as a super-server does."""
import os
import subprocess

from .daemon import wait_tcp, wait_udp


class Xinetd:
    def __init__(self, sandbox, host=None):
        self.sb = sandbox
        self.host = host
        self.services = []
        self.daemon = None
        self.dir = sandbox.scratch / f"xinetd-{id(self)}"
        self.dir.mkdir(parents=True, exist_ok=True)

    def service(self, name, port, server, args=None, protocol="tcp", wait=False,
                user="root", env=None):
        """args, when given, is the whole argument vector, args[0] included."""
        self.services.append(dict(name=name, port=port, server=server, args=args,
                                  protocol=protocol, wait=wait, user=user, env=env or {}))

    def _config(self):
        out = ["defaults", "{",
               f"    log_type = FILE {self.dir / 'xinetd.log'}",
               "    instances = UNLIMITED",
               "    per_source = UNLIMITED",
               "    cps = 100000 1",
               "}"]
        for s in self.services:
            out += [f"service {s['name']}", "{",
                    "    type = UNLISTED",
                    f"    port = {s['port']}",
                    f"    socket_type = {'stream' if s['protocol'] == 'tcp' else 'dgram'}",
                    f"    protocol = {s['protocol']}",
                    f"    wait = {'yes' if s['wait'] else 'no'}",
                    f"    user = {s['user']}",
                    f"    server = {s['server']}",
                    "    bind = 0.0.0.0"]
            if s["args"] is not None:
                out += ["    flags = NAMEINARGS",
                        f"    server_args = {' '.join(s['args'])}"]
            if s["env"]:
                out.append("    env = " + " ".join(f"{k}={v}" for k, v in s["env"].items()))
            out.append("}")
        return "\n".join(out) + "\n"

    def start(self, timeout=5.0):
        conf = self.dir / "xinetd.conf"
        conf.write_text(self._config())
        self.daemon = self.sb.daemon(["xinetd", "-dontfork", "-f", str(conf),
                                      "-pidfile", str(self.dir / "xinetd.pid")], host=self.host)
        self.daemon.start()
        for s in self.services:
            (wait_tcp if s["protocol"] == "tcp" else wait_udp)(self.host, s["port"], timeout)
        return self

    def stop(self):
        if self.daemon is not None:
            self.daemon.stop()
            self.daemon = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


def run_on_stdin(argv, sock, **kw):
    """Start argv with sock on descriptors 0 and 1, as a super-server does;
    returns the Popen. The caller closes its own copy of sock."""
    fd = sock.fileno()
    return subprocess.Popen(argv, stdin=fd, stdout=fd, **kw)
