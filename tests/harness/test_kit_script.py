"""The ./kit script's own command line: help, unknown commands and the
checks it makes before building anything."""
import os
import subprocess

import pytest

KIT = os.path.join(os.environ.get("KIT_SOURCE", os.getcwd()), "kit")


def kit(*args):
    return subprocess.run([KIT, *args], capture_output=True, text=True, timeout=60)


@pytest.mark.parametrize("word", ["help", "--help"])
def test_help_prints_usage_and_succeeds(word):
    r = kit(word)
    assert r.returncode == 0
    assert r.stdout.startswith("usage: ./kit <command>")
    for command in ("setup", "build", "test", "bench", "fuzz", "demo", "package"):
        assert f"\n  {command} " in r.stdout


@pytest.mark.parametrize("args, message", [
    (["frobnicate"], "unknown command 'frobnicate'"),
    (["fuzz", "no_such_fuzz"], "no fuzz target named 'no_such_fuzz'"),
    (["fuzz", "sshbuf_fuzz", "ten"], "seconds must be a positive whole number, not 'ten'"),
    (["fuzz", "sshbuf_fuzz", "0"], "seconds must be a positive whole number, not '0'"),
    (["bench", "no_such_area"], "no benchmark named 'no_such_area'"),
])
def test_bad_arguments_are_refused_by_name_before_any_build(args, message):
    r = kit(*args)
    assert r.returncode == 2
    assert message in r.stderr


def test_fuzz_without_target_lists_targets():
    r = kit("fuzz")
    assert r.returncode == 2
    assert r.stderr.startswith("usage: ./kit fuzz <target> [seconds]")
    assert "  sshbuf_fuzz\n" in r.stderr
