"""A job spool in a sandbox: the job and output directories, a recording
mailer, a PAM service, test accounts, and ways to write jobs and wait for
every process a run left behind."""
import json
import os
import stat
import time

import pytest

import kitlib

DAEMON_IDS = (1, 1)
ALICE = ("alice", 3001, 3000)
BOB = ("bob", 3011, 3000)        # password expired
EXTRA_GROUP = ("spoolextra", 3002)
MAIL_RECORDS = "/var/spoolexec-mail"

# Records each message it is handed: arguments, identity, place, environment
# and the message itself, one JSON file per run.
RECORDING_MAILER = f"""#!/usr/bin/python3
import json, os, sys
mask = os.umask(0)
os.umask(mask)
message = b""
while True:
    chunk = os.read(0, 65536)
    if not chunk:
        break
    message += chunk
record = {{
    "argv": sys.argv[1:], "uid": os.getuid(), "euid": os.geteuid(), "gid": os.getgid(),
    "groups": sorted(os.getgroups()), "cwd": os.getcwd(), "env": dict(os.environ),
    "nice": os.nice(0), "umask": mask, "message": message.decode("utf-8", "replace"),
}}
path = os.path.join("{MAIL_RECORDS}", str(os.getpid()))
with open(path + ".tmp", "w") as f:
    json.dump(record, f)
os.rename(path + ".tmp", path + ".json")
"""

# A job body that reports how it was started.
REPORT_BODY = """\
echo "uid=$(/usr/bin/id -u) gid=$(/usr/bin/id -g)"
echo "groups=$(/usr/bin/id -G)"
echo "cwd=$(/bin/pwd)"
echo "nice=$(/usr/bin/nice)"
echo "umask=$(umask)"
echo "env=[$(/usr/bin/tr '\\0' ' ' < /proc/$$/environ)]"
"""


def reap_all(timeout=15.0):
    """Wait until every process left behind by earlier runs has ended."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            if time.monotonic() >= deadline:
                pytest.fail("jobs still running after %.0fs" % timeout)
            time.sleep(0.01)


class Spool:
    def __init__(self, sb):
        self.sb = sb
        self.bin = kitlib.binary("spoolexec")
        self.jobs = sb.dir("/var/at/jobs", mode=0o770)
        os.chown(self.jobs, *DAEMON_IDS)
        self.out = sb.dir("/var/at/spool", mode=0o770)
        os.chown(self.out, *DAEMON_IDS)
        self.mail = sb.dir(MAIL_RECORDS, mode=0o1777)
        sb.file("/usr/sbin/sendmail", RECORDING_MAILER, mode=0o755)
        self.pam((kitlib.SOURCE / "packaging/pam/spoolexec").read_text())
        sb.add_group("spoolers", ALICE[2])
        sb.add_group(EXTRA_GROUP[0], EXTRA_GROUP[1], members=[ALICE[0]])
        self.homes = {}
        for name, uid, gid, expired in (ALICE + (False,), BOB + (True,)):
            home = sb.dir(f"/home/{name}", mode=0o755)
            os.chown(home, uid, gid)
            self.homes[name] = home
            sb.add_user(name, uid, gid, home=f"/home/{name}", password="pw", expired=expired)
        self.log = sb.syslog()
        self._number = 0

    def pam(self, text):
        self.sb.file("/etc/pam.d/spoolexec", text)

    def load(self, one_minute):
        self.sb.file("/proc/loadavg", f"{one_minute:.2f} 0.00 0.00 1/100 100\n")

    def job_path(self, queue="a", due=True, minutes=None, number=None):
        """The path of a new job file name in the job directory."""
        self._number += 1
        if number is None:
            number = self._number
        if minutes is None:
            now = int(time.time()) // 60
            minutes = now - 2 if due else now + 60
        return self.jobs / f"{queue}{number:05x}{minutes:08x}"

    def job(self, queue="a", due=True, body=REPORT_BODY, user=ALICE, header=None,
            mail=None, flag=0, mode=0o700, minutes=None, number=None):
        """Write a job file as the submission command does; returns its path."""
        name, uid, gid = user
        path = self.job_path(queue, due, minutes, number)
        if header is None:
            header = f"#!/bin/sh\n# spoolexec uid={uid} gid={gid}\n# mail {mail or name} {flag}\n"
        path.write_text(header + body)
        os.chown(path, uid, gid)
        os.chmod(path, mode)
        return path

    def run(self, *args, **kw):
        """One run of spoolexec; returns when it and every job it started
        have ended."""
        r = self.sb.run([self.bin, *args], **kw)
        reap_all()
        return r

    def mails(self):
        found = []
        for p in sorted(self.mail.glob("*.json")):
            found.append(json.loads(p.read_text()))
        return found

    def mail_for(self, job):
        subject = f"Subject: Output from your job {job.name}\n"
        hits = [m for m in self.mails() if m["message"].startswith(subject)]
        if len(hits) > 1:
            pytest.fail(f"{len(hits)} mails for {job.name}")
        return hits[0] if hits else None

    def errors(self):
        """What spoolexec logged (PAM modules log under their own facility)."""
        return [l for l in self.log.lines() if l.ident == "spoolexec" and l.facility == "cron"]


def mode_of(path):
    return stat.S_IMODE(os.stat(path).st_mode)


def report_of(text):
    """The key=value lines a REPORT_BODY job printed."""
    values = {}
    for line in text.splitlines():
        key, sep, value = line.partition("=")
        if sep:
            values[key] = value
    return values


