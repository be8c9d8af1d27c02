"""spoolexec runs a queued job; its output is mailed to a recording mailer."""
import sys
from pathlib import Path

from demo_lib import program, say, show_log, show_text, wait_for
from kitlib.sandbox import Sandbox

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "jobs"))

TITLE = "spoolexec runs a due job as its owner and mails its output"


def run():
    program("spoolexec")
    import jobs_spool
    with Sandbox() as sb:
        spool = jobs_spool.Spool(sb)
        job = spool.job(body='echo "hello from $(/usr/bin/id -un), in $(/bin/pwd)"\n')
        say(f"   queued {job.name} for alice (uid 3001) in /var/at/jobs of a sandbox; one run:")
        r = sb.run([spool.bin])
        if r.returncode != 0:
            raise RuntimeError(f"spoolexec exited {r.returncode}: {r.stderr}")
        mail = wait_for(lambda: spool.mail_for(job), 15, "the job's mail")
        say(f"   the recording mailer got: sendmail {' '.join(mail['argv'])}  (as uid {mail['uid']})")
        show_text(mail["message"], limit=4)
