"""End-to-end test harness of the kit: paths, skips and waiting helpers.

See tests/lib/README.md for the whole API (lab, sandbox, syslog, daemons,
super-server).
"""
import contextlib
import os
import re
import shutil
import time
from pathlib import Path

import pytest

SOURCE = Path(os.environ.get("KIT_SOURCE", Path(__file__).resolve().parents[3]))
BIN = Path(os.environ.get("KIT_BIN", SOURCE / "build" / "bin"))
BUILD = Path(os.environ.get("KIT_BUILD", BIN.parent))


def binary(name):
    """Full path of a built program of the kit; skips the test if it is absent."""
    path = BIN / name
    if not path.exists():
        pytest.skip(f"{name} is not built in {BIN}")
    return str(path)


def test_program(name):
    """Full path of a stand-in program built from tests/support."""
    path = BUILD / "testbin" / name
    if not path.exists():
        pytest.skip(f"test program {name} is not built in {path.parent}")
    return str(path)


def sanitized():
    """True for a build with AddressSanitizer and UndefinedBehaviorSanitizer,
    whose runtime opens files of its own and cannot check leaks under a
    tracer."""
    cache = BUILD / "CMakeCache.txt"
    return cache.exists() and "KIT_SANITIZE:BOOL=ON" in cache.read_text()


def require_root():
    if os.geteuid() != 0:
        pytest.skip("needs root (namespaces, raw sockets, bind mounts)")


def require_tool(name):
    path = shutil.which(name)
    if path is None:
        pytest.skip(f"{name} is not installed")
    return path


def wait_until(pred, timeout=5.0, interval=0.02, what="condition"):
    """Poll pred() until it returns something truthy, or fail the test."""
    deadline = time.monotonic() + timeout
    while True:
        value = pred()
        if value:
            return value
        if time.monotonic() >= deadline:
            pytest.fail(f"timed out after {timeout:.1f}s waiting for {what}")
        time.sleep(interval)


def expect_text(text, want):
    """text is want: a string equal to it, or a compiled pattern matching it whole."""
    assert want.fullmatch(text) if isinstance(want, re.Pattern) else text == want, text


@contextlib.contextmanager
def unread_input(data):
    """The read end of a pipe that holds data, for a program's standard
    input; once the block ends, the data must still be there, unread."""
    r, w = os.pipe()
    try:
        os.write(w, data)
        yield r
        os.set_blocking(r, False)
        assert os.read(r, len(data) + 1) == data    # not a byte of it read
    finally:
        os.close(r)
        os.close(w)
