"""systemd accepts every unit the package installs, with the programs and
manual pages of the package in place.

The units name the installed paths (/usr/sbin/..., /usr/libexec/...); the
test verifies copies in which each path the package provides points into its
scratch root, so systemd-analyze checks those very files."""
import re
import shutil
import subprocess
from pathlib import Path

import pytest

import kitlib
from kit_layout import PROGRAMS

UNIT_DIR = "lib/systemd/system"   # in the package
UNITS = sorted(p.name.removesuffix(".in") for p in (kitlib.SOURCE / "packaging" / "systemd").glob("*.in"))
INSTALLED_PATH = re.compile(r"/usr/(?:s?bin|libexec)/[^\s;'\"]+")


def localise(text, root):
    """The unit text with the package's paths moved into root; the kit
    programs it names that this build lacks."""
    missing = set()

    def move(m):
        path = m.group(0)
        if (root / path.lstrip("/")).exists():
            return f"{root}{path}"
        name = Path(path).name
        if name in PROGRAMS and not (kitlib.BIN / name).exists():
            missing.add(name)
        return path

    return INSTALLED_PATH.sub(move, text), missing


@pytest.fixture(scope="module")
def unit_copies(package, tmp_path_factory):
    """Localised copies of all units in one directory, so that a socket
    finds its service; unit name -> kit programs this build lacks."""
    d = tmp_path_factory.mktemp("units")
    missing = {}
    for name in UNITS:
        text, missing[name] = localise((package.root / UNIT_DIR / name).read_text(), package.root)
        (d / name).write_text(text)
    yield d, missing
    shutil.rmtree(d, ignore_errors=True)


@pytest.mark.parametrize("unit", UNITS)
def test_systemd_accepts_unit(package, unit_copies, unit):
    analyze = kitlib.require_tool("systemd-analyze")
    d, missing = unit_copies
    if missing[unit]:
        pytest.skip(f"{', '.join(sorted(missing[unit]))} not built")
    argv = [analyze, "verify"]
    env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "SYSTEMD_LOG_LEVEL": "notice"}
    if shutil.which("man"):
        # Documentation= must name manual pages that the package installs
        env["MANPATH"] = str(package.root / "usr/share/man")
    else:
        argv.append("--man=no")
    out = subprocess.run(argv + [str(d / unit)], capture_output=True, text=True, env=env,
                         timeout=60)
    assert out.returncode == 0 and not out.stderr.strip(), out.stderr
