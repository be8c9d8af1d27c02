"""Every manual page passes the formatter's lint at the error level."""
import subprocess

import pytest

import kitlib

PAGES = sorted(p.name for p in (kitlib.SOURCE / "docs" / "man").glob("*.[1-8]"))


def test_there_are_manual_pages():
    assert PAGES


@pytest.mark.parametrize("page", PAGES)
def test_manual_page_lints_clean(page):
    mandoc = kitlib.require_tool("mandoc")
    out = subprocess.run([mandoc, "-T", "lint", "-W", "error", str(kitlib.SOURCE / "docs" / "man" / page)],
                         capture_output=True, text=True)
    assert out.returncode == 0, out.stdout + out.stderr
