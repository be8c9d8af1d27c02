"""The package as an administrator meets it: lintian finds nothing to
report, and dpkg installs, removes and purges it on a copy of this host's
root (an overlay in a private mount namespace, the host itself untouched),
leaving the layout, modes, configuration files, directories and enabled
units it should, then nothing."""
import subprocess
import textwrap

import pytest

import kitlib
from kit_layout import PROGRAMS, mode_of

# What dpkg itself keeps of a purged package, and caches it refreshes.
BOOKKEEPING = ("./var/lib/dpkg/", "./var/log/dpkg.log", "./var/cache/man/",
               "./var/cache/debconf/", "./var/cache/ldconfig/", "./etc/ld.so.cache")

# The directories the tmpfiles snippet makes: path -> (mode, owner, group).
SPOOL_DIRS = {
    "/var/at/jobs": ("1770", "daemon", "daemon"),
    "/var/at/spool": ("1770", "daemon", "daemon"),
    "/usr/mdec/rmploader": ("755", "root", "root"),
}

SCRIPT = textwrap.dedent(r"""
    set -eu
    deb="$1"; scratch="$2"
    mount -t tmpfs tmpfs "$scratch"
    mkdir "$scratch/upper" "$scratch/work" "$scratch/root"
    mount -t overlay overlay -o lowerdir=/,upperdir="$scratch/upper",workdir="$scratch/work" "$scratch/root"
    r="$scratch/root"
    mount -t proc proc "$r/proc"
    mount --rbind /dev "$r/dev"
    mount -t tmpfs tmpfs "$r/run"
    mount -t tmpfs tmpfs "$r/tmp"
    cp "$deb" "$r/tmp/netkit.deb"
    in_root() { chroot "$r" "$@"; }
    enabled() { (cd "$r/etc/systemd/system" && find . -name '*.timer' -o -name '*.service' -o -name '*.socket' | sort); }
    enabled >"$scratch/enabled-before"
    in_root dpkg -i /tmp/netkit.deb >/dev/null
    echo "== installed"
    in_root dpkg-query -W -f='${Status}\n' netkit
    echo "== modes"
    for p in PATHS; do in_root stat -c '%n %a %U %G' "$p"; done
    echo "== conffiles"
    in_root dpkg-query -W -f='${Conffiles}\n' netkit | awk 'NF {print $1}'
    echo "== etc files"
    in_root dpkg -L netkit | while read -r p; do [ -f "$r$p" ] && case "$p" in /etc/*) echo "$p";; esac; done
    echo "== enabled"
    enabled | comm -13 "$scratch/enabled-before" -
    in_root dpkg -r netkit >/dev/null
    echo "== kept after remove"
    in_root dpkg-query -W -f='${Conffiles}\n' netkit | awk 'NF {print $1}'
    in_root dpkg --purge netkit >/dev/null
    echo "== left after purge"
    cd "$scratch/upper"
    find . -mindepth 1 ! -type d
    find . -mindepth 1 -type d | while read -r d; do [ -e "/${d#./}" ] || echo "$d"; done
""")


def sections(text):
    out, name = {}, None
    for line in text.splitlines():
        if line.startswith("== "):
            name = line[3:]
            out[name] = []
        elif name:
            out[name].append(line)
    return out


def test_lintian_reports_nothing(package):
    lintian = kitlib.require_tool("lintian")
    out = subprocess.run([lintian, "--fail-on", "error,warning", "--info", str(package.changes)],
                         capture_output=True, text=True, timeout=600)
    tags = [l for l in out.stdout.splitlines() if l[:2] in ("E:", "W:")]
    assert out.returncode == 0 and not tags, out.stdout + out.stderr


def test_tmpfiles_and_logrotate_files_are_valid(package, tmp_path):
    tmpfiles = kitlib.require_tool("systemd-tmpfiles")
    logrotate = kitlib.require_tool("logrotate")
    conf = package.root / "usr/lib/tmpfiles.d/netkit.conf"
    assert conf.exists()
    (tmp_path / "etc").mkdir()
    for accounts in ("passwd", "group"):   # the owners are looked up in the root
        (tmp_path / "etc" / accounts).write_text(open(f"/etc/{accounts}").read())
    run = subprocess.run([tmpfiles, f"--root={tmp_path}", "--create", str(conf)],
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    for path, (mode, _, _) in SPOOL_DIRS.items():
        st = (tmp_path / path.lstrip("/")).stat()
        assert f"{st.st_mode & 0o7777:o}" == mode, path
    rotate = package.root / "etc/logrotate.d/netkit"
    run = subprocess.run([logrotate, "-d", "-s", str(tmp_path / "state"), str(rotate)],
                         capture_output=True, text=True)
    assert run.returncode == 0 and "error" not in run.stderr.lower(), run.stderr
    assert "/var/log/arpwarden_*.log" in run.stderr


def test_install_remove_and_purge_on_a_copy_of_this_host(package, tmp_path):
    kitlib.require_root()
    for tool in ("unshare", "chroot", "dpkg"):
        kitlib.require_tool(tool)
    paths = [f"{PROGRAMS[n]}/{n}" for n in sorted(PROGRAMS)] + sorted(SPOOL_DIRS)
    script = SCRIPT.replace("PATHS", " ".join(paths))
    scratch = tmp_path / "scratch"
    scratch.mkdir()
    run = subprocess.run(["unshare", "--mount", "--propagation", "private", "bash", "-c", script,
                          "install-test", str(package.deb), str(scratch)],
                         capture_output=True, text=True, timeout=600)
    assert run.returncode == 0, run.stdout + run.stderr
    s = sections(run.stdout)

    assert s["installed"] == ["install ok installed"]
    modes = {line.split()[0]: line.split()[1:] for line in s["modes"]}
    for n in PROGRAMS:
        assert modes[f"{PROGRAMS[n]}/{n}"] == [f"{mode_of(n):o}", "root", "root"], n
    for path, want in SPOOL_DIRS.items():
        assert modes[path] == list(want), path
    # every file in /etc is a configuration file, and the package has them
    assert s["conffiles"] and sorted(s["conffiles"]) == sorted(s["etc files"])
    assert "/etc/default/arpwarden" in s["conffiles"] and "/etc/pam.d/spoolexec" in s["conffiles"]
    # only the job runner's timer is enabled on install
    assert s["enabled"] == ["./timers.target.wants/spoolexec.timer"]
    # removal keeps the configuration, purge takes it and everything else
    assert sorted(s["kept after remove"]) == sorted(s["conffiles"])
    left = [p for p in s["left after purge"] if not p.startswith(BOOKKEEPING)]
    assert not left, "left behind after purge:\n" + "\n".join(left)
