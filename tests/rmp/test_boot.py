"""A whole boot through the server: probes, boot, reads, boot complete."""
import os
import struct

from rig import host_name, wait_ready

FILE_NAMES = ["SYSBOOT", "SYSDIAG", "SYSBCKUP"]


def test_whole_boot_in_1482_byte_reads(rig):
    image = os.urandom(1482 * 40 + 777)
    for name in FILE_NAMES:
        rig.boot_file(name, image if name == "SYSDIAG" else b"other " + name.encode())
    os.mkdir(rig.bootdir / "subdir")
    rig.config(f"# the one client\n{rig.cli_mac}  SYSDIAG,SYSBOOT nosuch\n")
    with rig.daemon() as d:
        c = rig.client()
        r = wait_ready(c)
        assert (r.code, r.seq, r.session, r.version) == (0, 0, 0, 2)
        assert r.name.decode() == host_name()
        assert r.dst == c.mac and r.src == bytes.fromhex(rig.srv.mac(rig.srv_if).replace(":", ""))
        assert (r.dsap, r.ssap, r.ctrl, r.dxsap, r.sxsap) == (0xF8, 0xF8, 0x0300, 0x0609, 0x0608)
        assert r.length == len(r.name) + 21

        assert c.file_names() == ["SYSDIAG", "SYSBOOT"]
        assert c.file_name(3).code == 18

        # A frame for another extended SAP never reaches the server.
        c.send(1, struct.pack(">IHH", 0, 0xFFFF, 2) + bytes(21))
        c.sock.send(c.server + c.mac + bytes.fromhex("002e f8f8 0300 0000 0607 0609 01 00") + bytes(40))
        assert c.recv(timeout=1, want=0x81) is not None
        assert c.recv(timeout=0.3) is None

        stats = {}
        got = c.fetch("/boot/SYSDIAG", stats=stats)
        assert got == image
        assert stats["frames"] == 42   # 40 whole chunks, the tail, end of file
        line = rig.log.wait_for(r"boot complete$", ident="rmploader")
        assert line.level == "info" and line.facility == "daemon" and line.pid == d.pid
        assert rig.log.wait_for(r"request to boot SYSDIAG \(granted\)$").level == "info"
        assert rig.log.wait_for(r"ParseConfig: line 2: no boot file \(nosuch\)").level == "err"
        assert rig.log.wait_for(r"^restarted \(" + rig.srv_if + r"\)$").level == "notice"

        # A read bigger than 1482 bytes gets 1482; one past the end, code 2.
        s = c.boot("SYSDIAG").session
        big = c.read(0, s, 4000)
        assert (big.code, len(big.data), big.length) == (0, 1482, 18 + 1482)
        assert big.data == image[:1482]
        assert c.read(len(image), s).code == 2
        assert c.read(0, s ^ 0x5555).code == 25
        assert c.boot("SYSBCKUP").code == 16
        assert int(rig.pidfile.read_text()) == d.pid
        assert d.stop() == 1
    rig.log.wait_for(r"^going down on signal 15$")
    # -d traces both directions on standard output.
    assert "<<< " in d.stdout and ">>> " in d.stdout and "\tRead Reply:\n" in d.stdout
