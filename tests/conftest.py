"""Shared pytest set-up of the end-to-end tests: the harness on the path and
its fixtures."""
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent / "lib"))

from kitlib.lab import Lab  # noqa: E402
from kitlib.sandbox import Sandbox  # noqa: E402


@pytest.fixture
def lab():
    import kitlib
    kitlib.require_root()
    with Lab() as l:
        yield l


@pytest.fixture
def sandbox(tmp_path):
    import kitlib
    kitlib.require_root()
    with Sandbox(tmp_path / "sandbox") as sb:
        yield sb
