"""connfilterd under xinetd."""
from demo_lib import program, say, show_log, show_text, test_program, wait_for
from kitlib.lab import Lab
from kitlib.sandbox import Sandbox
from kitlib.superserver import Xinetd

TITLE = "connfilterd logs a connection under xinetd, then becomes the daemon"


def run():
    wrapper, report = program("connfilterd"), test_program("report_daemon")
    with Lab() as lab, Sandbox() as sb:
        srv, cli = lab.host("server"), lab.host("client")
        lab.link(srv, cli, "10.210.0.1/24", "10.210.0.2/24")
        sb.file("/etc/resolv.conf", "nameserver 127.0.0.1\n")
        sb.bind("/usr/libexec/demoreportd", report)
        log = sb.syslog()
        x = Xinetd(sb, host=srv)
        x.service("demo", 7023, wrapper, ["demoreportd", "--greeting"])
        x.service("gone", 7024, wrapper, ["missingd"])
        with x:
            say("   xinetd on 10.210.0.1 runs 'connfilterd demoreportd --greeting' on port 7023;")
            say("   client 10.210.0.2 connects and the daemon reports how it was started:")
            out = cli.run(["/usr/bin/python3", "-c",
                           "import socket;s=socket.create_connection(('10.210.0.1',7023),5);"
                           "print(s.makefile().read(),end='')"]).stdout
            show_text(out)
            show_log(wait_for(lambda: log.lines("demoreportd"), 8, "the connection line"))
            say("   port 7024 names a daemon that is not installed: the client gets nothing")
            cli.run(["/usr/bin/python3", "-c",
                     "import socket;s=socket.create_connection(('10.210.0.1',7024),5);s.settimeout(10);s.recv(1)"])
            show_log(wait_for(lambda: len(log.lines("missingd")) >= 2 and log.lines("missingd"), 8,
                              "the error line"))
