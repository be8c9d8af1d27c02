"""The system's sftp client transfers files through filegate over pipes."""
import hashlib
import os
import sys
import tempfile
from pathlib import Path

from demo_lib import NotBuilt, program, say, show_log, show_text, wait_log
from kitlib.sandbox import Sandbox

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "sftp"))

TITLE = "the sftp client puts, lists and gets files through filegate, which logs the session"


def run():
    filegate = program("filegate")
    import test_clients as sftp_tests
    if not os.path.exists(sftp_tests.SFTP):
        raise NotBuilt(f"{sftp_tests.SFTP} (the sftp client) is not installed")
    with Sandbox() as sb, tempfile.TemporaryDirectory(prefix="kit-demo-sftp-") as tmp:
        work = Path(tmp)
        data = os.urandom(300 * 1024 + 17)
        (work / "data.bin").write_bytes(data)
        log = sb.syslog()
        # filegate runs in the sandbox, so its log lines reach the captured /dev/log.
        server = " ".join(sb.wrap([filegate, "-l", "INFO", "-f", "LOCAL3"]))
        commands = ["put data.bin up.bin", "ls -l", "get up.bin back.bin", "rename up.bin kept.bin",
                    "rm kept.bin"]
        say(f"   sftp -D 'filegate -l INFO -f LOCAL3' -b batch, in a scratch directory holding "
            f"data.bin ({len(data)} bytes); the batch:")
        say("     " + "; ".join(commands))
        r = sftp_tests.run_batch(server, work, commands)
        if r.returncode != 0:
            raise RuntimeError(f"sftp exited {r.returncode}: {r.stderr.strip()}")
        say("   the listing the server made (ls -l):")
        show_text("\n".join(l for l in r.stdout.splitlines() if not l.startswith("sftp>")))
        back = (work / "back.bin").read_bytes()
        same = hashlib.sha256(back).digest() == hashlib.sha256(data).digest()
        say(f"   got back.bin: {len(back)} bytes, {'identical to' if same else 'DIFFERENT from'} data.bin; "
            f"kept.bin removed: {not (work / 'kept.bin').exists()}")
        if not same:
            raise RuntimeError("the file fetched back differs from the one sent")
        if (work / "kept.bin").exists() or (work / "up.bin").exists():
            raise RuntimeError("rename or rm through filegate left the uploaded file behind")
        wait_log(log, r"^session closed for local user ", ident="filegate")
        say("   filegate's session in the captured syslog (its 'sent status' lines left out):")
        show_log([l for l in log.lines("filegate") if not l.text.startswith("sent status")], limit=12)
        say("   the same put against 'filegate -R' (read-only) is refused:")
        ro = sftp_tests.run_batch(" ".join(sb.wrap([filegate, "-R"])), work, ["-put data.bin ro.bin"])
        refusal = next((l for l in ro.stderr.splitlines() if "Permission denied" in l), None)
        if ro.returncode != 0 or refusal is None or (work / "ro.bin").exists():
            raise RuntimeError(f"the read-only server did not refuse the upload: {ro.stderr.strip()}")
        show_text(refusal)
