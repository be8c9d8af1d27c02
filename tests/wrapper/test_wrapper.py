"""connfilterd under a real xinetd: the connection line, the daemon it
becomes, and the failure when the daemon is missing; and run by hand under
its own name."""
import re

import pytest

import kitlib
from kitlib.superserver import Xinetd

SERVER, CLIENT = "10.203.0.1", "10.203.0.2"
PORTS = {"relative": 7811, "absolute": 7812, "missing": 7813, "udp": 7814, "udp-missing": 7815,
         "long": 7816}


@pytest.fixture(scope="module")
def site(tmp_path_factory):
    """A server host running xinetd with wrapped services, and a client host."""
    kitlib.require_root()
    from kitlib.lab import Lab
    from kitlib.sandbox import Sandbox
    wrapper = kitlib.binary("connfilterd")
    report = kitlib.test_program("report_daemon")
    with Lab() as lab, Sandbox(tmp_path_factory.mktemp("sb")) as sb:
        srv, cli = lab.host("srv"), lab.host("cli")
        lab.link(srv, cli, SERVER + "/24", CLIENT + "/24")
        sb.file("/etc/resolv.conf", "nameserver 127.0.0.1\n")
        sb.bind("/usr/libexec/kitreportd", report)
        sb.bind("/usr/local/sbin/kitimapd", report)
        log = sb.syslog()
        x = Xinetd(sb, host=srv)
        env = {"KIT_PROBE": "kept"}
        x.service("kitrel", PORTS["relative"], wrapper, ["kitreportd", "-x", "y"], env=env)
        x.service("kitabs", PORTS["absolute"], wrapper, ["/usr/local/sbin/kitimapd", "a"], env=env)
        x.service("kitmiss", PORTS["missing"], wrapper, ["kitmissingd"])
        x.service("kitlong", PORTS["long"], wrapper, ["kitreportd", "--help", "--version"])
        x.service("kitudp", PORTS["udp"], wrapper, ["kitreportd", "u"], protocol="udp", wait=True, env=env)
        x.service("kitudpmiss", PORTS["udp-missing"], wrapper, ["kitmissingd"], protocol="udp", wait=True)
        with x:
            yield cli, log


def tcp_exchange(cli, port):
    """Connect from the client host; return everything the server sent."""
    code = (f"import socket,sys;s=socket.create_connection(('{SERVER}',{port}),5);s.settimeout(10);"
            "d=b''\nwhile True:\n c=s.recv(4096)\n if not c: break\n d+=c\n"
            "sys.stdout.write(d.decode())")
    r = cli.run(["/usr/bin/python3", "-c", code], timeout=20)
    assert r.returncode == 0, r.stderr
    return r.stdout


def udp_exchange(cli, port, timeout):
    code = (f"import socket,sys;s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM);s.settimeout({timeout});"
            f"s.sendto(b'hello',('{SERVER}',{port}))\ntry: sys.stdout.write(s.recv(4096).decode())\n"
            "except socket.timeout: sys.stdout.write('TIMEOUT')")
    return cli.run(["/usr/bin/python3", "-c", code], timeout=timeout + 10).stdout


def report_of(text):
    return dict(line.split(":", 1) for line in text.split() if ":" in line)


@pytest.mark.parametrize("service,port,ident,argv", [
    ("relative", PORTS["relative"], "kitreportd", "kitreportd|-x|y"),
    ("absolute", PORTS["absolute"], "kitimapd", "kitimapd|a"),
])
def test_tcp_connection_is_logged_and_handed_to_the_daemon(site, service, port, ident, argv):
    cli, log = site
    rep = report_of(tcp_exchange(cli, port))
    assert rep["argv"] == argv
    assert rep["env"] == "kept"
    assert (rep["fd0"], rep["fd1"]) == ("stream", "stream")
    line = log.wait_for(r"^connect from ", ident=ident)
    assert line.text == f"connect from {CLIENT} ({CLIENT})"
    assert (line.facility, line.level) == ("daemon", "info")
    # The wrapper became the daemon: the same process logged and answered.
    assert any(l.pid == int(rep["pid"]) for l in log.lines(ident))


def test_missing_daemon_logs_one_error_and_sends_nothing(site):
    cli, log = site
    assert tcp_exchange(cli, PORTS["missing"]) == ""
    err = log.wait_for(r"^error: ", ident="kitmissingd")
    assert err.text == "error: cannot execute /usr/libexec/kitmissingd: No such file or directory"
    assert err.level == "err"
    lines = log.lines("kitmissingd")
    texts = [l.text for l in lines if l.pid == err.pid]
    assert texts == [f"connect from {CLIENT} ({CLIENT})", err.text]


def test_datagram_service_is_logged_and_answered_by_the_daemon(site):
    cli, log = site
    rep = report_of(udp_exchange(cli, PORTS["udp"], timeout=5))
    assert rep["argv"] == "kitreportd|u"
    assert rep["fd0"] == "dgram"
    assert rep["env"] == "kept"
    line = log.wait_for(r"^connect from ", ident="kitreportd")
    assert line.text == f"connect from {CLIENT} ({CLIENT})"


def test_datagram_service_with_missing_daemon_answers_nothing(site):
    cli, log = site
    assert udp_exchange(cli, PORTS["udp-missing"], timeout=2) == "TIMEOUT"
    err = log.wait_for(r"^error: cannot execute /usr/libexec/kitmissingd", ident="kitmissingd")
    same = [l.text for l in log.lines("kitmissingd") if l.pid == err.pid]
    assert same == [f"connect from {CLIENT} ({CLIENT})", err.text]


def test_long_options_of_a_wrapped_daemon_are_its_own(site):
    cli, log = site
    rep = report_of(tcp_exchange(cli, PORTS["long"]))
    assert rep["argv"] == "kitreportd|--help|--version"
    log.wait_for(r"^connect from ", ident="kitreportd")


@pytest.mark.parametrize("argv0", ["connfilterd", "/usr/sbin/connfilterd"])
@pytest.mark.parametrize("args, status, out, err", [
    (["--help"], 0, r"usage: connfilterd --help \| --version\n       daemon \[argument \.\.\.\]\n(.*\n)*"
                    r"    --version +print the version and exit\n", ""),
    (["-x", "--version"], 0, r"connfilterd \(netkit\) \S+\n", ""),
    (["--bogus"], 1, "", r"connfilterd: unknown option '--bogus'\nusage: connfilterd (.*\n)*"),
    ([], 1, "", r"connfilterd: no daemon to run: argv\[0\] names connfilterd itself\nusage: (.*\n)*"),
    (["ftpd", "-l"], 1, "", r"connfilterd: no daemon to run: (.*\n)*"),
])
def test_under_its_own_name(sandbox, argv0, args, status, out, err):
    """Under its own name there is no daemon to become: the long options are
    answered, anything else is refused rather than the wrapper run again."""
    log = sandbox.syslog()
    r = sandbox.run(["/bin/bash", "-c", 'exec -a "$0" "$@"', argv0, kitlib.binary("connfilterd"), *args],
                    timeout=10)
    assert r.returncode == status, r.stderr
    assert re.fullmatch(out, r.stdout), r.stdout
    assert re.fullmatch(err, r.stderr), r.stderr
    if status and not r.stderr.startswith("connfilterd: unknown option"):
        line = log.wait_for(r"^error: ", ident="connfilterd")
        assert (line.text, line.level) == ("error: no daemon to run: argv[0] names connfilterd itself", "err")
    assert not any(l.text.startswith("connect from") for l in log.lines())
