import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))

import kitlib  # noqa: E402
from signer_support import Connection, Signer, install_signer, make_keys  # noqa: E402


@pytest.fixture(scope="module")
def keys(tmp_path_factory):
    kitlib.require_tool("ssh-keygen")
    return make_keys(tmp_path_factory.mktemp("hostkeys"))


@pytest.fixture(scope="module")
def helper():
    kitlib.require_root()
    kitlib.binary("hostsigner")
    import shutil
    prefix, path = install_signer(kitlib.BUILD)
    yield path
    shutil.rmtree(prefix, ignore_errors=True)


@pytest.fixture
def signer(sandbox, helper, keys):
    return Signer(sandbox, helper, keys)


@pytest.fixture
def conn():
    c = Connection()
    yield c
    c.close()
