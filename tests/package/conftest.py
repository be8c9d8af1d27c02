"""The Debian package of the source under test, built once per run with
debhelper (packaging/build-deb.sh) into a scratch directory and unpacked
into a scratch root."""
import io
import shutil
import subprocess
import tarfile

import pytest

import kitlib


class Package:
    def __init__(self, deb, root):
        self.deb = deb
        self.root = root
        self.control = self._control()
        # name -> TarInfo of every entry, as the package itself records it
        # (mode and owner do not depend on who unpacks it)
        tar = subprocess.run(["dpkg-deb", "--fsys-tarfile", str(deb)],
                             capture_output=True, check=True).stdout
        with tarfile.open(fileobj=io.BytesIO(tar)) as t:
            self.entries = {m.name.lstrip(".").rstrip("/") or "/": m for m in t.getmembers()}

    def _control(self):
        out = subprocess.run(["dpkg-deb", "-f", str(self.deb)], capture_output=True,
                             text=True, check=True).stdout
        fields, key = {}, None
        for line in out.splitlines():
            if line.startswith(" ") and key:
                fields[key] += "\n" + line.strip()
            elif ":" in line:
                key, _, value = line.partition(":")
                fields[key] = value.strip()
        return fields

    def conffiles(self):
        out = subprocess.run(["dpkg-deb", "--ctrl-tarfile", str(self.deb)],
                             capture_output=True, check=True).stdout
        with tarfile.open(fileobj=io.BytesIO(out)) as t:
            try:
                f = t.extractfile("./conffiles")
            except KeyError:
                return []
            return f.read().decode().split()

    def depends(self):
        """Package names of the Depends field (alternatives flattened)."""
        names = set()
        for part in self.control.get("Depends", "").replace("|", ",").split(","):
            name = part.strip().split(" ")[0].split(":")[0]
            if name:
                names.add(name)
        return names


@pytest.fixture(scope="session")
def package(tmp_path_factory):
    for tool in ("dpkg-buildpackage", "dpkg-deb", "dpkg"):
        kitlib.require_tool(tool)
    work = tmp_path_factory.mktemp("package")
    out = work / "out"
    run = subprocess.run([str(kitlib.SOURCE / "packaging" / "build-deb.sh"), str(out)],
                         capture_output=True, text=True, timeout=1800)
    assert run.returncode == 0, run.stdout + run.stderr
    debs = list(out.glob("netkit_*.deb"))
    assert len(debs) == 1, f"the build made {debs}"
    root = work / "root"
    subprocess.run(["dpkg", "-x", str(debs[0]), str(root)], check=True)
    pkg = Package(debs[0], root)
    pkg.changes = next(out.glob("netkit_*.changes"))
    yield pkg
    shutil.rmtree(work, ignore_errors=True)
