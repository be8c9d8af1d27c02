"""Fixtures of the control-client tests: a test daemon on a short socket
path and the built client."""
import os
import shutil
import sys
import tempfile
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / "lib"))

import kitlib  # noqa: E402
from ctl_daemon import CtlDaemon  # noqa: E402


@pytest.fixture
def short_dir():
    # Socket paths must stay below 104 characters: pytest's own temporary
    # directories can be longer than that.
    d = tempfile.mkdtemp(prefix="tarn")
    yield Path(d)
    shutil.rmtree(d, ignore_errors=True)


@pytest.fixture
def daemon(short_dir):
    with CtlDaemon(short_dir / "tarn.ctl") as d:
        yield d


@pytest.fixture
def tarnctl():
    return kitlib.binary("tarnctl")
