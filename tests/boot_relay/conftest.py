"""The relay's lab, one per test module."""
import pytest

from relay_lab import relay_lab


@pytest.fixture(scope="module")
def rl(tmp_path_factory):
    with relay_lab(tmp_path_factory.mktemp("boot_relay")) as r:
        yield r
