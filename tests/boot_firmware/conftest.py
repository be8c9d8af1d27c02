"""The time each firmware took from its VM's start to its first TFTP read,
and what it read, at the end of the run."""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import firmware_rig as rig  # noqa: E402


def pytest_terminal_summary(terminalreporter):
    if not rig.RESULTS:
        return
    terminalreporter.section("firmware boots")
    for r in rig.RESULTS:
        first = f"{r.first_read():.1f} s" if r.reads else "never"
        terminalreporter.write_line(f"{r.firmware:9} {r.path:4} {r.ip}: first TFTP read after {first}; "
                                    f"reads {[name for _t, name in r.reads]}")
