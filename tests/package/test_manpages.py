"""Every manual page passes the formatter's lint at the error level, and
the SYNOPSIS of each program's page names exactly the options its --help
lists, so the two cannot drift apart."""
import re
import subprocess

import pytest

import kitlib
from kit_layout import LONG_HELP

PAGES = sorted(p.name for p in (kitlib.SOURCE / "docs" / "man").glob("*.[1-8]"))

# mdoc macros that end a run of flags after Fl
MACROS = {"Ar", "Op", "Oo", "Oc", "Fl", "Nm", "Cm", "Ic", "Pa", "Li", "Ns", "Xo", "Xc",
          "Bk", "Ek", "No", "Ql", "Sy", "Em", "Dq", "Qq", "Sq", "Pq", "Va", "Ev"}


def synopsis_options(text):
    """The options a page's SYNOPSIS shows: "-x" for each letter of a Fl
    word, "--word" for a Fl word that starts with a dash."""
    m = re.search(r"^\.Sh SYNOPSIS\n(.*?)^\.Sh ", text, re.S | re.M)
    assert m, "no SYNOPSIS section"
    opts = set()
    for line in m.group(1).splitlines():
        if not line.startswith("."):
            continue
        flag = False
        for w in line[1:].split():
            if w == "Fl":
                flag = True
            elif w in MACROS:
                flag = False
            elif flag and w not in ("|", ","):
                w = w.replace("\\-", "-")
                if w.startswith("-"):
                    opts.add("-" + w)
                elif re.fullmatch(r"[A-Za-z0-9]+", w):
                    opts.update("-" + c for c in w)
    return opts


def help_options(text):
    """The options a --help text lists: "-x", grouped letters ("-ad") as
    single letters, and "--word"."""
    opts = set()
    for m in re.finditer(r"(?:^|[\s\[|,(])(--?[A-Za-z0-9][A-Za-z0-9-]*)", text, re.M):
        o = m.group(1)
        if o.startswith("--") or len(o) == 2:
            opts.add(o)
        else:
            opts.update("-" + c for c in o[1:])
    return opts


def test_there_are_manual_pages():
    assert PAGES


@pytest.mark.parametrize("page", PAGES)
def test_manual_page_lints_clean(page):
    mandoc = kitlib.require_tool("mandoc")
    out = subprocess.run([mandoc, "-T", "lint", "-W", "error", str(kitlib.SOURCE / "docs" / "man" / page)],
                         capture_output=True, text=True)
    assert out.returncode == 0, out.stdout + out.stderr


@pytest.mark.parametrize("name", sorted(LONG_HELP))
def test_synopsis_names_the_options_the_program_lists(name):
    program = kitlib.binary(name)
    page = next((kitlib.SOURCE / "docs" / "man").glob(f"{name}.[1-8]"))
    run = subprocess.run([program, "--help"], capture_output=True, text=True, timeout=10)
    assert run.returncode == 0, run.stderr
    shown, listed = synopsis_options(page.read_text()), help_options(run.stdout)
    assert shown == listed, (f"{page.name} SYNOPSIS only: {sorted(shown - listed)}; "
                             f"--help only: {sorted(listed - shown)}")


@pytest.mark.parametrize("text, options", [
    (".Sh SYNOPSIS\n.Nm\n.Op Fl ad\n.Op Fl i Ar interface\n.Nm\n.Fl -help | -version\n.Sh D\n",
     {"-a", "-d", "-i", "--help", "--version"}),
    (".Sh SYNOPSIS\n.Nm\n.Fl B | d\n.Op Ar options\n.Op Fl \\-check\n.Sh D\n",
     {"-B", "-d", "--check"}),
])
def test_synopsis_reading(text, options):
    assert synopsis_options(text) == options
