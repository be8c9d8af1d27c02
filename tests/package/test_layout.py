"""Layout, modes, configuration files and declared dependencies of the
Debian package."""
import re
import stat
import subprocess
from pathlib import Path

import pytest

import kitlib
from kit_layout import PROGRAMS, SETUID_ROOT, mode_of

PROGRAM_DIRS = ("/usr/bin", "/usr/sbin", "/usr/libexec")


def built(name):
    return (kitlib.BIN / name).exists()


def files_under(package, *dirs):
    return {p: m for p, m in package.entries.items()
            if m.isfile() and p.startswith(tuple(d + "/" for d in dirs))}


@pytest.mark.parametrize("name", sorted(PROGRAMS))
def test_program_installed_in_its_place(package, name):
    kitlib.binary(name)
    path = f"{PROGRAMS[name]}/{name}"
    entry = package.entries.get(path)
    assert entry is not None and entry.isfile(), f"{path} is not in the package"
    assert stat.S_IMODE(entry.mode) == mode_of(name), f"{path}: mode {entry.mode:o}"
    assert (entry.uid, entry.gid, entry.uname, entry.gname) == (0, 0, "root", "root")
    pages = [p for p in package.entries
             if re.fullmatch(rf"/usr/share/man/man[1-8]/{re.escape(name)}\.[1-8]\.gz", p)]
    assert pages, f"no manual page for {name}"


def test_package_holds_the_programs_and_nothing_else(package):
    installed = files_under(package, *PROGRAM_DIRS)
    expected = {f"{PROGRAMS[n]}/{n}" for n in PROGRAMS}
    assert set(installed) == expected


def test_modes_and_owners_are_safe(package):
    for path, entry in package.entries.items():
        mode = stat.S_IMODE(entry.mode)
        assert (entry.uid, entry.gid) == (0, 0), f"{path} owned by {entry.uid}:{entry.gid}"
        assert not mode & 0o002, f"{path} is world-writable"
        if mode & (stat.S_ISUID | stat.S_ISGID):
            assert Path(path).name in SETUID_ROOT and mode == 0o4755, \
                f"{path}: unexpected mode {mode:o}"


# source files of packaging/ and where the package puts them (unit
# templates without their .in)
PACKAGING_FILES = [
    ("packaging/systemd", "/lib/systemd/system"),
    ("packaging/xinetd", "/usr/share/doc/netkit/examples/xinetd.d"),
    ("packaging/inetd", "/usr/share/doc/netkit/examples"),
    ("packaging/examples", "/usr/share/doc/netkit/examples"),
    ("packaging/pam", "/etc/pam.d"),
    ("packaging/default", "/etc/default"),
]


@pytest.mark.parametrize("source,dest", PACKAGING_FILES, ids=[s for s, _ in PACKAGING_FILES])
def test_packaging_files_installed(package, source, dest):
    for f in sorted((kitlib.SOURCE / source).iterdir()):
        name = f.name.removesuffix(".in")
        entry = package.entries.get(f"{dest}/{name}")
        assert entry is not None, f"{source}/{f.name} is not installed as {dest}/{name}"
        assert stat.S_IMODE(entry.mode) == 0o644, f"{dest}/{name}: mode {entry.mode:o}"


def test_manual_pages_installed_in_their_sections(package):
    for page in sorted((kitlib.SOURCE / "docs/man").glob("*.[1-8]")):
        section = page.suffix[1:]
        assert f"/usr/share/man/man{section}/{page.name}.gz" in package.entries


def test_everything_in_etc_is_a_configuration_file(package):
    in_etc = {p for p, m in package.entries.items() if m.isfile() and p.startswith("/etc/")}
    assert in_etc, "nothing installed in /etc"
    assert set(package.conffiles()) == in_etc


def _library_paths(binary):
    """Library name -> resolved path of the libraries the program itself
    names, as the dynamic loader finds them (all of them must be found)."""
    out = subprocess.run(["ldd", str(binary)], capture_output=True, text=True)
    assert out.returncode == 0, out.stderr
    found = {}
    for line in out.stdout.splitlines():
        m = re.match(r"\s*(\S+) => (.*?)(?: \(0x[0-9a-f]+\))?$", line)
        if m:
            assert m.group(2) != "not found", f"{binary.name}: {m.group(1)} not found"
            found[m.group(1)] = m.group(2)
    dyn = subprocess.run(["readelf", "-d", str(binary)], capture_output=True, text=True,
                         check=True).stdout
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.+?)\]", dyn)
    assert needed, f"{binary.name}: no needed libraries"
    return {n: found[n] for n in needed if n in found}


def _owning_packages(paths):
    """path -> Debian package owning it (trying both sides of the merged /usr)."""
    owners = {}
    for path in paths:
        candidates = [path]
        if path.startswith("/usr/"):
            candidates.append(path[4:])
        else:
            candidates.append("/usr" + path)
        for c in candidates:
            out = subprocess.run(["dpkg", "-S", c], capture_output=True, text=True)
            if out.returncode == 0:
                owners[path] = out.stdout.split(":")[0].strip()
                break
        else:
            owners[path] = None
    return owners


def test_needed_libraries_are_declared(package):
    kitlib.require_tool("ldd")
    kitlib.require_tool("readelf")
    binaries = [package.root / p.lstrip("/") for p in files_under(package, *PROGRAM_DIRS)]
    assert binaries, "no programs in the package"
    needed = {}
    for b in binaries:
        for name, path in _library_paths(b).items():
            needed.setdefault(path, set()).add(b.name)
    owners = _owning_packages(sorted(needed))
    depends = package.depends()
    for path, users in sorted(needed.items()):
        owner = owners[path]
        assert owner is not None, f"{path} (needed by {sorted(users)}) belongs to no package"
        assert owner in depends, \
            f"{path} of package {owner} (needed by {sorted(users)}) is not in Depends"


# a kit program named by an installed path in a manual page, a unit or a
# super-server line (checked for the programs of this build)
PROGRAM_PATH = re.compile(r"/usr/(?:local/)?(?:s?bin|libexec)(?:/netkit)?/([a-z]+)\b")


def test_documents_name_the_installed_paths():
    texts = sorted((kitlib.SOURCE / "docs/man").glob("*.[1-8]"))
    for d in ("systemd", "xinetd", "inetd", "examples"):
        texts += sorted((kitlib.SOURCE / "packaging" / d).glob("*"))
    wrong = []
    for f in texts:
        for n, line in enumerate(f.read_text().splitlines(), 1):
            for m in PROGRAM_PATH.finditer(line):
                name = m.group(1)
                if name in PROGRAMS and built(name) and m.group(0) != f"{PROGRAMS[name]}/{name}":
                    wrong.append(f"{f.relative_to(kitlib.SOURCE)}:{n}: {m.group(0)}"
                                 f" (installed as {PROGRAMS[name]}/{name})")
    assert not wrong, "\n".join(wrong)
