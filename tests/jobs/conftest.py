"""Fixtures of the spoolexec tests: a job spool in a sandbox (jobs_spool.py),
and this process as the parent of the jobs that runs leave behind."""
import ctypes

import pytest

from jobs_spool import Spool

PR_SET_CHILD_SUBREAPER = 36


@pytest.fixture(scope="session", autouse=True)
def adopt_orphans():
    """Jobs outlive the run that started them: make this process their
    parent once the run ends, so that tests can wait for them."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    yield
    libc.prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0)


@pytest.fixture
def spool(sandbox):
    return Spool(sandbox)
