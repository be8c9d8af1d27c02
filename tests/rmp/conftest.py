import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))


@pytest.fixture
def rig(lab, sandbox):
    from rig import Rig
    r = Rig(lab, sandbox)
    try:
        yield r
    finally:
        r.close()
