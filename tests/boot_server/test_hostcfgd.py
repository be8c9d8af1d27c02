"""hostcfgd end to end: ISC dhclient and crafted requests on a lab segment,
signals, re-reads and the super-server idle exit."""
import os
import signal
import socket
import subprocess

import kitlib
from kitlib.daemon import wait_udp
from server_site import BOOTPTAB, CLIENT_ADDR, SERVER, run_dhclient


def test_dhclient_gets_address_mask_gateway_and_boot_file(site, tmp_path):
    kitlib.require_tool("dhclient")
    site.start()
    env = run_dhclient(site.sb, site.cli, site.icli, tmp_path)
    assert env["new_ip_address"] == CLIENT_ADDR
    assert env["new_subnet_mask"] == "255.255.255.0"
    assert env["new_routers"] == "10.60.0.254"
    assert env["new_filename"] == "/boot/kernel"
    assert env["new_domain_name_servers"] == "10.60.0.53"
    site.log.wait_for(rf"found {CLIENT_ADDR} \(client1\)", ident="hostcfgd")


def test_dhclient_through_the_relay(lab, sandbox, tmp_path):
    """Client segment 10.62.1.0/24, relay between, server on 10.62.2.0/24."""
    kitlib.require_tool("dhclient")
    cli, relay, srv = lab.host("cli"), lab.host("relay"), lab.host("srv")
    icli, _ = lab.link(cli, relay, None, "10.62.1.1/24")
    lab.link(relay, srv, "10.62.2.1/24", "10.62.2.2/24")
    srv.route("10.62.1.0/24", via="10.62.2.1")
    table = tmp_path / "bootptab"
    table.write_text(f'far:ha="{cli.mac(icli)}":ip=10.62.1.77:sm=255.255.255.0:gw=10.62.1.1:bf=/far.img:\n')
    # The relay's own address is the first address of the node name.
    sandbox.file("/etc/hosts", f"127.0.0.1 localhost\n10.62.2.2 bootsrv\n10.62.2.1 {socket.gethostname()}\n")
    sandbox.file("/etc/resolv.conf", "nameserver 127.0.0.1\n")
    sandbox.dir("/run")
    log = sandbox.syslog()
    server = sandbox.daemon([kitlib.binary("hostcfgd"), "-s", "-d", "3", "-h", "bootsrv", str(table),
                             str(tmp_path / "dump")], host=srv).start()
    rel = sandbox.daemon([kitlib.binary("hostcfgrelay"), "-s", "-d", "3", "10.62.2.2"], host=relay).start()
    try:
        wait_udp(srv, 67)
        wait_udp(relay, 67)
        env = run_dhclient(sandbox, cli, icli, tmp_path)
    finally:
        server.stop()
        rel.stop()
    assert env["new_ip_address"] == "10.62.1.77"
    assert env["new_routers"] == "10.62.1.1"
    assert env["new_filename"] == "/far.img"
    log.wait_for(r"sending reply to gateway 10\.62\.2\.1", ident="hostcfgd")


def test_crafted_requests(site):
    site.start()
    # an address the client has already: the reply goes to ciaddr
    site.cli.ip("addr", "add", CLIENT_ADDR + "/24", "dev", site.icli)
    r = site.ask(mac=site.mac, ciaddr=CLIENT_ADDR, file=b"/tftpboot/kernel".hex())
    assert (r["op"], r["yiaddr"], r["sname"], r["file"]) == (2, "0.0.0.0", "bootsrv", "/boot/kernel")
    assert r["siaddr"] == SERVER
    assert r["vend"].startswith("63825363" "0104ffffff00" "03040a3c00fe" "06040a3c0035" "ff00")
    # CMU vendor area, reply to yiaddr through the ARP entry: the client
    # holds the address so its kernel takes the unicast
    site.become("02:00:00:00:00:02", "10.60.0.61")
    r = site.ask(mac="02:00:00:00:00:02", vend=b"CMU\0".hex())
    assert r["yiaddr"] == "10.60.0.61"
    assert r["vend"][:24] == "434d5500" "01000000" "ffffff00"
    neigh = site.srv.run(["ip", "neigh", "show", "10.60.0.61"]).stdout
    assert "02:00:00:00:00:02" in neigh
    # unknown client, other server, too early: no reply
    assert site.ask(mac="02:00:00:00:00:77", timeout=1) is None
    assert site.ask(mac=site.mac, ciaddr=CLIENT_ADDR, sname=b"elsewhere".hex(), timeout=1) is None
    site.become("02:00:00:00:00:03", "10.60.0.62")
    assert site.ask(mac="02:00:00:00:00:03", secs=29, timeout=1) is None
    assert site.ask(mac="02:00:00:00:00:03", secs=30)["yiaddr"] == "10.60.0.62"
    # option 57 asks for 576 bytes: 534 come back; ms=1024 gives 1024
    vend57 = (bytes([99, 130, 83, 99, 57, 2, 2, 64, 255])).hex()
    assert site.ask(mac=site.mac, ciaddr=CLIENT_ADDR, vend=vend57)["len"] == 534
    assert site.ask(mac=site.mac, ciaddr=CLIENT_ADDR)["len"] == 300
    site.become("02:00:00:00:00:04", "10.60.0.63")
    assert site.ask(mac="02:00:00:00:00:04")["len"] == 1024
    # ra sends the reply to the override address instead of yiaddr
    assert site.ask(mac="02:00:00:00:00:05")["yiaddr"] == "10.60.0.64"
    site.log.wait_for(r"unknown client Ethernet address 02:00:00:00:00:77", ident="hostcfgd")
    site.log.wait_for(r"ignoring request for server elsewhere", ident="hostcfgd")
    site.log.wait_for(r"ignoring request due to timestamp \(29 < 30\)", ident="hostcfgd")


def test_signals_and_rereads(site):
    d = site.start()
    site.cli.ip("addr", "add", CLIENT_ADDR + "/24", "dev", site.icli)
    d.send_signal(signal.SIGUSR1)
    kitlib.wait_until(lambda: site.dump.exists() and site.dump.read_text().count("\n\n") >= 1,
                      what="the dump file")
    site.log.wait_for(r'dumped 6 entries to ".*dump"\.', ident="hostcfgd")
    assert f"client1:\\\n\t:bf=kernel:" in site.dump.read_text()

    d.send_signal(signal.SIGHUP)
    site.log.wait_for(r'reading new ".*bootptab"', ident="hostcfgd")

    # a changed file is read at the next datagram
    site.table.write_text(BOOTPTAB.format(mac=site.mac, ip=CLIENT_ADDR).replace("bf=kernel", "bf=other"))
    r = site.ask(mac=site.mac, ciaddr=CLIENT_ADDR)
    assert r["file"] == "/boot/other"
    # a deleted file keeps the database
    site.table.unlink()
    r = site.ask(mac=site.mac, ciaddr=CLIENT_ADDR)
    assert r["file"] == "/boot/other"
    site.log.wait_for(r'stat on ".*bootptab": No such file or directory', ident="hostcfgd")


def test_super_server_idle_exit_and_no_timeout(site):
    """-t 1 exits after a minute without a datagram; -t 0 never does."""
    procs = {}
    for minutes in ("1", "0"):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        argv = site.sb.wrap([kitlib.binary("hostcfgd"), "-d", "2", "-t", minutes, "-h", "bootsrv",
                             str(site.table), str(site.dump)], host=site.srv)
        # The socket is bound inside the server's namespace by a small launcher.
        launcher = ("import os,socket,sys;s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM);"
                    f"s.bind(('127.0.0.1',{6700 + int(minutes)}));os.dup2(s.fileno(),0);"
                    "os.execvp(sys.argv[1],sys.argv[1:])")
        procs[minutes] = subprocess.Popen(site.srv.prefix + ["/usr/bin/python3", "-c", launcher] +
                                          argv[len(site.srv.prefix):],
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        s.close()
    try:
        assert procs["1"].wait(75) == 0
        site.log.wait_for(r"exiting after 1 minutes of inactivity", ident="hostcfgd")
        assert procs["0"].poll() is None
    finally:
        for p in procs.values():
            if p.poll() is None:
                p.kill()
                p.wait()


def test_foreground_without_debug_level(site):
    """--foreground keeps the server we started (no fork), logs only what a
    detached server logs, reads a table renamed over the old one at the next
    request, and ends with status 0 on SIGTERM, its pid file removed."""
    d = site.sb.daemon([kitlib.binary("hostcfgd"), "--foreground", "-s", "-h", "bootsrv",
                        str(site.table), str(site.dump)], host=site.srv).start()
    site.daemon = d
    wait_udp(site.srv, 67)
    site.cli.ip("addr", "add", CLIENT_ADDR + "/24", "dev", site.icli)
    assert site.ask(mac=site.mac, ciaddr=CLIENT_ADDR)["file"] == "/boot/kernel"
    new = site.tmp / "bootptab.new"
    new.write_text(BOOTPTAB.format(mac=site.mac, ip=CLIENT_ADDR).replace("bf=kernel", "bf=renamed"))
    os.rename(new, site.table)
    assert site.ask(mac=site.mac, ciaddr=CLIENT_ADDR)["file"] == "/boot/renamed"
    assert d.running()
    assert site.pid_file.read_text() == f"{d.pid}\n"
    assert d.stop() == 0
    assert not site.pid_file.exists()
    logged = site.log.lines(ident="hostcfgd")
    assert logged and {l.pid for l in logged} == {d.pid}
    assert [l.text for l in logged] == ["version 2.4.3"]
    assert d.stderr == ""
