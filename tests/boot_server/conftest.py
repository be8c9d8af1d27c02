"""Fixtures of the boot server's end-to-end tests."""
import pytest

from server_site import Site


@pytest.fixture
def site(lab, sandbox, tmp_path):
    s = Site(lab, sandbox, tmp_path)
    yield s
    if s.daemon:
        s.daemon.stop()
