"""Fixtures of the guard tests: the lab with its guard, stopped and cleaned
up after each test."""
import pytest

from guard_lab import GuardLab, kill_leftover


@pytest.fixture
def gl(lab, sandbox):
    g = GuardLab(lab, sandbox)
    yield g
    if g.daemon is not None:
        g.daemon.stop()
    kill_leftover(g.pid_path)
