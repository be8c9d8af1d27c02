"""tarnctl against the demonstration control-socket daemon."""
import subprocess
import sys
import tempfile
from pathlib import Path

from demo_lib import program, say, show_text, wait_for

TITLE = "tarnctl talks to a routing daemon's control socket"
DAEMON = Path(__file__).resolve().parents[1] / "routing" / "ctl_daemon.py"


def run():
    tarnctl = program("tarnctl")
    with tempfile.TemporaryDirectory(prefix="kit-demo-ctl-") as tmp:
        sock = Path(tmp) / "tarn.ctl"
        d = subprocess.Popen(["/usr/bin/python3", str(DAEMON), "--socket", str(sock)],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_for(sock.exists, 5, "the control socket")
            say("   commands piped in, abbreviated: 'sh st' is ambiguous, 'sh statu' and 'sh ro' are not")
            r = subprocess.run([tarnctl, "-s", str(sock)], input="sh st\nsh statu\nsh ro\n",
                               capture_output=True, text=True, timeout=10)
            show_text(r.stdout, limit=14)
            say("   one-shot and restricted: tarnctl -r show status")
            r = subprocess.run([tarnctl, "-r", "-s", str(sock), "show", "status"], capture_output=True,
                               text=True, timeout=10)
            show_text(r.stdout)
            say(f"   exit status {r.returncode}")
        finally:
            d.terminate()
            d.wait(5)
