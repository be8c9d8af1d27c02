"""arpwarden guards a segment: an intruder's ARP request gets counter-replies."""
import re
import sys
import tempfile
from pathlib import Path

import pytest

from demo_lib import NotBuilt, StepFailed, program, say, show_text
from kitlib.lab import Lab
from kitlib.sandbox import Sandbox

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "guard"))

TITLE = "arpwarden guards a segment; an intruder's ARP request is answered with counter-replies"


def run():
    program("arpwarden")
    import guard_lab as glab
    # The lab helpers report through pytest (skip, fail): make those plain step outcomes.
    try:
        _run(glab)
    except pytest.skip.Exception as e:
        raise NotBuilt(str(e)) from None
    except pytest.fail.Exception as e:
        raise StepFailed(str(e)) from None


def _run(glab):
    with Lab() as lab, Sandbox() as sb, tempfile.TemporaryDirectory(prefix="kit-demo-guard-") as tmp:
        gl = glab.GuardLab(lab, sb)
        cap = None
        try:
            cap = glab.Capture(gl.s, gl.ifs, Path(tmp) / "s.pcap")
            say(f"   segment {glab.NET}.0/24: guard g {glab.GUARD_IP}, host a {glab.A_IP}, host b "
                f"{glab.B_IP}, intruder s {glab.S_IP}")
            say(f"   /etc/ethers lists a ({gl.mac_a}), b ({gl.mac_b}) and {glab.ABSENT_IP} (no host "
                f"holds it); not s")
            say(f"   arpwarden -d -v -m {glab.FAKE} {gl.ifg}, on g")
            gl.start("-v")
            start = len(gl.log().splitlines())

            gl.poke(gl.a, glab.B_IP)
            gl.wait_neigh(gl.a, gl.ifa, glab.B_IP, gl.mac_b)
            say(f"   a asks for {glab.B_IP}; a's neighbour table: "
                f"{glab.B_IP} at {gl.neigh(gl.a, gl.ifa, glab.B_IP)} (b's own MAC, left alone)")

            gl.poke(gl.s, glab.ABSENT_IP)
            gl.wait_neigh(gl.s, gl.ifs, glab.ABSENT_IP, glab.FAKE)
            pair = rf"{re.escape(gl.mac_s)} +{re.escape(glab.S_IP)} +{re.escape(glab.ABSENT_IP)}"
            gl.wait_log(rf"notice xxxx: {pair}")
            entry = gl.s.run(["ip", "neigh", "show", glab.ABSENT_IP, "dev", gl.ifs]).stdout.strip()
            say(f"   s ({gl.mac_s}) asks for {glab.ABSENT_IP}; s's neighbour table: {entry}")

            own = (2, gl.mac_s, glab.FAKE, glab.FAKE, glab.S_IP, gl.mac_s, glab.S_IP)
            cap.wait_for(own)
            replies = [f for f in cap.frames() if f[0] == 2 and f[2] == glab.FAKE]
            said = [f"{f[4]} is-at {f[3]}" for f in replies]
            say(f"   tcpdump on s, {len(replies)} counter-replies from {glab.FAKE}: " +
                ", ".join(f"{said.count(t)} x {t}" for t in dict.fromkeys(said)))
            if len(replies) != 3:
                raise StepFailed(f"expected 3 counter-replies, s got {len(replies)}")

            stats = gl.statistics()
            if stats.get("Bad MAC-IP pairs") != "1" or int(stats.get("Good MAC-IP pairs", "0")) < 1:
                raise StepFailed(f"unexpected counts: {stats}")
            lines = gl.log().splitlines()
            if any(l[16:].startswith("notice xxxx:") and gl.mac_a in l for l in lines):
                raise StepFailed("the guard answered the listed host a")
            say(f"   {gl.log_path.name} (start, the offender, the counts after SIGUSR1):")
            keep = [l for l in lines[:start] if f" notice {gl.ifg} " in l]
            keep += [l for l in lines[start:] if re.search(r" notice (bnew|xxxx): ", l)]
            keep += [l for l in lines[start:] if re.search(r" info (Good|New|Bad) MAC-IP pairs ", l)]
            show_text("\n".join(l.rstrip() for l in keep), prefix="     log ", limit=8)
        finally:
            if cap is not None:
                cap.stop()
            if gl.daemon is not None:
                gl.daemon.stop()
