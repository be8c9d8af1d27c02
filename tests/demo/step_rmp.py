"""A workstation boots an image from rmploader over raw Ethernet."""
import hashlib
import sys
from pathlib import Path

from demo_lib import program, say, show_log, wait_log
from kitlib.lab import Lab
from kitlib.sandbox import Sandbox

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "rmp"))

TITLE = "a diskless workstation boots an image from rmploader over raw Ethernet"


def run():
    program("rmploader")
    import rig as rmp_rig
    with Lab() as lab, Sandbox() as sb:
        rig = rmp_rig.Rig(lab, sb)
        try:
            image = bytes(range(256)) * 200   # 51,200 bytes
            rig.boot_file("SYSBOOT", image)
            rig.boot_file("SYSDIAG", b"diagnostics\n")
            rig.config(f"{rig.cli_mac}  SYSBOOT,SYSDIAG\n")
            say(f"   /etc/rmploader.conf: {rig.cli_mac}  SYSBOOT,SYSDIAG  (boot directory "
                f"{rmp_rig.BOOT_DIR})")
            with rig.daemon():
                client = rig.client()
                rmp_rig.wait_ready(client)
                say(f"   server name: {client.server_name().name.decode()}; files offered: "
                    f"{', '.join(client.file_names())}")
                stats = {}
                data = client.fetch(b"SYSBOOT", stats=stats)
                same = hashlib.sha256(data).digest() == hashlib.sha256(image).digest()
                say(f"   booted SYSBOOT: {stats['bytes']} bytes in {stats['frames']} read replies, "
                    f"{'identical to' if same else 'DIFFERENT from'} the image")
                if not same:
                    raise RuntimeError("the image read back differs")
                wait_log(rig.log, r": boot complete$", ident="rmploader")
                show_log([l for l in rig.log.lines("rmploader")])
        finally:
            rig.close()
