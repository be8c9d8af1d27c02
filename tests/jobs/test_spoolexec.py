"""spoolexec end to end: real PAM, /bin/sh and a recording mailer in a
sandbox with its own job spool and accounts."""
import fcntl
import os
import re
import subprocess
from pathlib import Path

import pytest

import kitlib
from kitlib.sandbox import Sandbox

from jobs_spool import ALICE, BOB, EXTRA_GROUP, mode_of, reap_all, report_of

SENDMAIL_ARGS = ["-F", "Spoolexec Service", "-odi", "-oem"]


def test_due_job_runs_as_its_owner_and_its_output_is_mailed(spool):
    job = spool.job(queue="c", mail="alice@example.org")
    base_nice = os.nice(0)

    r = spool.run()
    assert r.returncode == 0, r.stderr
    assert spool.errors() == []
    assert mode_of(job) == 0o400

    mail = spool.mail_for(job)
    assert mail is not None, spool.mails()
    assert mail["argv"] == SENDMAIL_ARGS + ["alice@example.org"]
    # The mailer runs in the owner's full login context.
    assert (mail["uid"], mail["euid"], mail["gid"]) == (ALICE[1], ALICE[1], ALICE[2])
    assert EXTRA_GROUP[1] in mail["groups"]
    assert mail["cwd"] == "/home/alice"
    assert mail["nice"] == 0
    assert mail["umask"] == 0o22
    for key, value in {"HOME": "/home/alice", "USER": "alice", "LOGNAME": "alice",
                       "SHELL": "/bin/sh"}.items():
        assert mail["env"].get(key) == value, mail["env"]
    assert "/usr/bin" in mail["env"]["PATH"].split(":")

    subject = f"Subject: Output from your job {job.name}\n\n"
    assert mail["message"].startswith(subject)
    report = report_of(mail["message"][len(subject):])
    # The shell: the owner's ids and groups, home, queue c's nice increment,
    # the login umask and an empty environment.
    assert report["uid"] == f"{ALICE[1]} gid={ALICE[2]}"
    assert set(report["groups"].split()) == {str(ALICE[2]), str(EXTRA_GROUP[1])}
    assert report["cwd"] == "/home/alice"
    assert int(report["nice"]) == min(base_nice + 2, 19)
    assert report["umask"] == "0022"
    assert report["env"] == "[]"

    # The output file is gone; a later run removes the started job.
    assert list(spool.out.iterdir()) == []
    assert spool.run().returncode == 0
    assert not job.exists()


def test_mail_only_when_the_job_printed_or_asked_for_it(spool):
    silent = spool.job(body="echo ran > /home/alice/silent.$$\n", flag=0)
    asked = spool.job(body="true\n", flag=1)
    loud = spool.job(body="echo loud\n", flag=0)

    assert spool.run().returncode == 0
    assert len(list(spool.homes["alice"].glob("silent.*"))) == 1
    assert spool.mail_for(silent) is None
    assert spool.mail_for(asked)["message"] == f"Subject: Output from your job {asked.name}\n\n"
    assert spool.mail_for(loud)["message"].endswith("\n\nloud\n")
    assert len(spool.mails()) == 2


def test_jobs_not_due_or_not_pending_are_left_or_removed(spool):
    spool.load(0)
    future = spool.job(due=False)
    started_past = spool.job(mode=0o400)          # started by an earlier run
    started_future = spool.job(mode=0o400, due=False)
    readable_past = spool.job(mode=0o600)
    unreadable_past = spool.job(mode=0o200)
    # Sorts after the initial batch candidate, so it is never chosen.
    batch_late = spool.job(queue="Z", number=0x30000)
    assert batch_late.name > "Z2345678901234"
    (spool.jobs / "notes.txt").write_text("not a job")

    assert spool.run().returncode == 0
    assert spool.errors() == []
    assert mode_of(future) == 0o700
    assert not started_past.exists()
    assert mode_of(started_future) == 0o400
    assert not readable_past.exists()
    assert mode_of(unreadable_past) == 0o200
    assert mode_of(batch_late) == 0o700
    assert (spool.jobs / "notes.txt").exists()
    assert spool.mails() == []


@pytest.mark.parametrize("load, option, first_started", [
    (0.50, ["-l", "1"], True),
    (1.00, ["-l", "1"], False),          # the load equals the threshold
    (1.01, ["-l", "1"], False),
    (None, ["-l", "0"], True),           # default threshold: 1.5 per processor
    (None, [], False),                   # the load equals the default
])
def test_batch_jobs_start_one_at_a_time_below_the_threshold(spool, load, option, first_started):
    ncpu = os.sysconf("SC_NPROCESSORS_ONLN")
    if load is None:
        load = 1.5 * ncpu - (0.01 if first_started else 0.0)
    spool.load(load)
    second = spool.job(queue="C")
    first = spool.job(queue="B", mail="carol")
    assert first.name < second.name

    base_nice = os.nice(0)
    r = spool.run(*option)
    assert r.returncode == 0, r.stderr
    assert mode_of(second) == 0o700
    if not first_started:
        assert mode_of(first) == 0o700
        assert spool.mails() == []
        return
    assert mode_of(first) == 0o400
    mail = spool.mail_for(first)
    assert mail["argv"] == SENDMAIL_ARGS + ["carol"]
    assert int(report_of(mail["message"])["nice"]) == min(base_nice + 1, 19)
    assert len(spool.mails()) == 1


def test_expired_password_does_not_stop_the_job(spool):
    job = spool.job(user=BOB)
    assert spool.run().returncode == 0
    assert spool.errors() == []
    assert report_of(spool.mail_for(job)["message"])["uid"] == f"{BOB[1]} gid={BOB[2]}"


def test_account_refused_by_pam_stops_the_job(spool):
    spool.pam("account required pam_deny.so\n")
    job = spool.job()
    assert spool.run().returncode == 0
    line = spool.log.wait_for(
        rf"^Account alice \(userid {ALICE[1]}\) unavailable for job {job.name}: \S", ident="spoolexec")
    assert (line.facility, line.level) == ("cron", "err")
    assert mode_of(job) == 0o400
    assert spool.mails() == []
    assert list(spool.out.iterdir()) == []


def _forged_job(spool):
    job = spool.job(header="#!/bin/sh\n# spoolexec uid=0 gid=0\n# mail root 1\n", body="id\n")
    return job, "Job {} - userid 0 does not match file uid %d" % ALICE[1]


def _dash_mail_job(spool):
    job = spool.job(mail="-oQ/tmp", flag=1, body="echo mail ran\n")
    return job, "Illegal mail name -oQ/tmp in {}"


REFUSED = [_forged_job, _dash_mail_job]


def test_forged_jobs_are_refused_then_removed(spool):
    # Once reported in the log, once on standard error.
    logged = [make(spool) for make in REFUSED]
    assert spool.run().returncode == 0
    for job, message in logged:
        line = spool.log.wait_for("^" + re.escape(message.format(job.name)) + "$", ident="spoolexec")
        assert (line.facility, line.level) == ("cron", "err")
        assert mode_of(job) == 0o400

    printed = [make(spool) for make in REFUSED]
    r = spool.run("-d")
    assert r.returncode == 0
    for job, message in printed:
        assert f"spoolexec: {message.format(job.name)}\n" in r.stderr
        assert mode_of(job) == 0o400

    assert spool.mails() == []
    assert list(spool.out.iterdir()) == []
    assert spool.run().returncode == 0
    for job, _ in logged + printed:
        assert not os.path.lexists(job)


VICTIM = "/usr/sbin/kit-victim"


def _plant_symlink(victim, planted):
    os.symlink(VICTIM, planted)


def _plant_hard_link(victim, planted):
    os.link(victim, planted)


@pytest.mark.parametrize("plant, refusal", [
    # Not a regular file: the scan leaves the entry alone.
    (_plant_symlink, None),
    # The other link could be any file of the system: the job is refused on
    # every run, its mode left as it is.
    (_plant_hard_link, "Somebody is trying to run a linked script for job {}"),
])
def test_planted_link_to_a_set_user_id_file_leaves_it_unchanged(spool, plant, refusal):
    # A root-owned set-user-id program, on the job directory's file system,
    # planted under a due job's name by whoever can write that directory.
    victim = spool.sb.file(VICTIM, Path("/bin/true").read_bytes(), mode=0o4755)
    planted = spool.job_path()
    plant(victim, planted)
    job = spool.job(body="echo beside\n")

    r = spool.run()
    assert r.returncode == 0, r.stderr
    assert mode_of(victim) == 0o4755
    if refusal:
        line = spool.log.wait_for("^" + re.escape(refusal.format(planted.name)) + "$",
                                  ident="spoolexec")
        assert (line.facility, line.level) == ("cron", "err")
    assert [l.text for l in spool.errors()] == ([refusal.format(planted.name)] if refusal else [])
    assert spool.mail_for(job)["message"].endswith("\n\nbeside\n")

    # Refused again, and still unchanged, on a later run.
    r = spool.run("-d")
    assert r.returncode == 0
    assert r.stderr == (f"spoolexec: {refusal.format(planted.name)}\n" if refusal else "")
    assert mode_of(victim) == 0o4755
    assert os.path.lexists(planted)
    assert not job.exists()
    assert len(spool.mails()) == 1
    assert list(spool.out.iterdir()) == []


def test_leftover_output_file_stops_only_its_job(spool):
    blocked = spool.job(body="echo blocked\n")
    (spool.out / blocked.name).write_text("left from before\n")
    other = spool.job(body="echo other\n")
    assert spool.run().returncode == 0
    spool.log.wait_for("^cannot create output file: File exists$", ident="spoolexec")
    assert mode_of(blocked) == 0o400
    assert spool.mail_for(blocked) is None
    assert spool.mail_for(other)["message"].endswith("\n\nother\n")


def test_runs_serialise_on_the_directory_lock(spool):
    job = spool.job(body="echo ran >> /home/alice/count\n")
    held = os.open(spool.jobs, os.O_RDONLY | os.O_DIRECTORY)
    # Both runs in one sandbox command (commands of a sandbox cannot set it
    # up at the same time); it prints their pids, then their exit statuses.
    both = (f"{spool.bin} & a=$!; {spool.bin} & b=$!; echo $a $b; "
            "wait $a; ra=$?; wait $b; echo $ra $?")
    p = None
    try:
        # This test holds the lock as another run would; two runs wait for it.
        fcntl.flock(held, fcntl.LOCK_EX)
        p = spool.sb.popen(["/bin/sh", "-c", both], stdout=subprocess.PIPE, text=True)
        pids = p.stdout.readline().split()
        assert len(pids) == 2

        def waiting():
            with open("/proc/locks") as f:
                text = f.read()
            return all(re.search(rf"-> FLOCK\s+ADVISORY\s+WRITE {pid} ", text) for pid in pids)

        kitlib.wait_until(waiting, timeout=10, what="both runs waiting for the lock")
        assert mode_of(job) == 0o700
    finally:
        os.close(held)
        if p is not None:
            out, _ = p.communicate(timeout=15)
    assert out.split() == ["0", "0"]
    reap_all()
    # One run after the other: the second finds the job started, so it is
    # never started twice. Its time being past, the second run may also
    # remove it before the first run's job has checked its name.
    count = spool.homes["alice"] / "count"
    if count.exists():
        assert count.read_text() == "ran\n"
    else:
        spool.log.wait_for("^error in fstat of input file: No such file or directory$",
                           ident="spoolexec")
        assert not job.exists()


@pytest.mark.parametrize("args, rc, logged, printed", [
    (["-l", "abc"], 1, "garbled option -l", None),
    (["-d", "-l", "abc"], 1, None, "spoolexec: garbled option -l\n"),
    # Neither a number with junk after it, nor one no threshold can be, is
    # taken for another value.
    (["-l", "3x"], 1, "garbled option -l", None),
    (["-l", ""], 1, "garbled option -l", None),
    (["-d", "-l2.5 "], 1, None, "spoolexec: garbled option -l\n"),
    (["-d", "-l", "nan"], 1, None, "spoolexec: garbled option -l\n"),
    (["-d", "-l", "inf"], 1, None, "spoolexec: garbled option -l\n"),
    (["-d", "-l", "1e999"], 1, None, "spoolexec: garbled option -l\n"),
    (["-x"], 1, "usage: spoolexec [-l load_avg] [-d]", None),
    (["-x", "-d"], 1, "usage: spoolexec [-l load_avg] [-d]", None),
    (["-d", "-x"], 1, None, "usage: spoolexec [-l load_avg] [-d]\n"),
    (["-d", "-l"], 1, None, "usage: spoolexec [-l load_avg] [-d]\n"),
])
def test_options(spool, args, rc, logged, printed):
    job = spool.job()
    r = spool.run(*args)
    assert r.returncode == rc
    if logged:
        spool.log.wait_for("^" + re.escape(logged) + "$", ident="spoolexec")
        assert [l.text for l in spool.errors()] == [logged]
        assert r.stderr == ""
    else:
        assert r.stderr == printed
        assert spool.errors() == []
    assert mode_of(job) == 0o700


USAGE = "usage: spoolexec [-l load_avg] [-d]\n"
VERSION = re.compile(r"spoolexec \(netkit\) \d+(\.\d+)+\n")


@pytest.mark.parametrize("args, rc, out, err", [
    (["--help"], 0, USAGE, ""),
    # Whatever stands beside them, and before -d or a bad value is read.
    (["-l", "abc", "--help"], 0, USAGE, ""),
    (["--version", "-x"], 0, VERSION, ""),
    (["-d", "--bogus"], 1, "", "spoolexec: unknown option '--bogus'\n" + USAGE),
])
def test_long_options_answer_before_the_run(spool, args, rc, out, err):
    job = spool.job()
    r = spool.run(*args)
    assert r.returncode == rc
    for text, want in ((r.stdout, out), (r.stderr, err)):
        if isinstance(want, re.Pattern):
            assert want.fullmatch(text), text
        else:
            assert text.startswith(want), text
            assert bool(text) == bool(want)
    if USAGE in r.stdout + r.stderr:
        # One line for each option, long ones included.
        for option in ("-l load_avg ", "-d ", "--help ", "--version "):
            assert re.search(rf"^    {option} *\S", r.stdout + r.stderr, re.M), option
    assert spool.errors() == []
    assert mode_of(job) == 0o700


def test_job_directory_that_cannot_be_read_fails_the_run(spool):
    # A read error on the directory (injected into the real system call)
    # ends the pass as a failure, not as a complete pass over no jobs.
    strace = kitlib.require_tool("strace")
    job = spool.job()
    r = spool.sb.run([strace, "-f", "-qq", "-o", "/dev/null", "-e", "trace=getdents64",
                      "-e", "inject=getdents64:error=EIO", spool.bin])
    reap_all()
    assert r.returncode == 1, r.stderr
    line = spool.log.wait_for(r"^cannot read /var/at/jobs/: Input/output error$",
                              ident="spoolexec")
    assert (line.facility, line.level) == ("cron", "err")
    assert mode_of(job) == 0o700


def test_failures_of_the_run_itself(tmp_path):
    kitlib.require_root()
    spoolexec = kitlib.binary("spoolexec")
    with Sandbox(tmp_path / "bare") as sb:
        log = sb.syslog()
        # No job directory: the log line ends with the system error text.
        r = sb.run([spoolexec])
        assert r.returncode == 1
        line = log.wait_for(r"^cannot change to /var/at/jobs/: No such file or directory$")
        assert (line.ident, line.facility, line.level) == ("spoolexec", "cron", "err")
        assert line.pid is not None
        # Not started as root: the identity switch fails, whatever -d says.
        r = sb.run(["setpriv", "--reuid", "3001", "--regid", "3000", "--clear-groups", spoolexec])
        assert r.returncode == 1
        assert r.stderr == "spoolexec: setegid failed: Operation not permitted\n"
        # --help and --version need neither root nor a spool.
        for word, out in (("--help", USAGE), ("--version", "spoolexec (netkit) ")):
            r = sb.run(["setpriv", "--reuid", "3001", "--regid", "3000", "--clear-groups",
                        spoolexec, word])
            assert (r.returncode, r.stderr) == (0, "")
            assert r.stdout.startswith(out)
        assert [l.text for l in log.lines() if l.ident == "spoolexec"] == [
            "cannot change to /var/at/jobs/: No such file or directory"]
