"""Sets up the mounts of a sandbox and executes the command.

Run as: unshare -m --propagation private python3 enter_sandbox.py SPEC -- ARGV...
SPEC is the JSON file that kitlib.sandbox wrote. Runs in a mount namespace of
its own, so nothing done here is seen outside the command's process tree.
"""
import ctypes
import json
import os
import sys

MS_BIND = 4096
MS_REC = 16384
_libc = ctypes.CDLL("libc.so.6", use_errno=True)


def mount(source, target, fstype=None, flags=0, data=None):
    """mount(2) in this process, so /proc/self/fd paths name our descriptors."""
    enc = lambda v: None if v is None else v.encode()
    if _libc.mount(enc(source), enc(target), enc(fstype), flags, enc(data)) != 0:
        err = ctypes.get_errno()
        raise OSError(err, f"mount {source} on {target}: {os.strerror(err)}")


def submounts(path):
    """Mount points strictly below path, outermost first."""
    found = []
    with open("/proc/self/mountinfo") as f:
        for line in f:
            point = line.split()[4].replace("\\040", " ")
            if point != path and point.startswith(path.rstrip("/") + "/"):
                found.append(point)
    found.sort(key=lambda p: p.count("/"))
    top = []
    for p in found:
        if not any(p.startswith(t + "/") for t in top):
            top.append(p)
    return top


def overlay(directory, scratch, n):
    """Make directory writable in this namespace only: an overlay whose lower
    layer is the directory itself, with its submounts put back on top.
    scratch is reached through a descriptor, so an overlay made earlier over
    the path of the scratch directory never becomes an upper layer."""
    base = os.path.join(scratch, f"ov{n}")
    for d in ("orig", "upper", "work"):
        os.makedirs(os.path.join(base, d), exist_ok=True)
    orig, upper, work = (os.path.join(base, d) for d in ("orig", "upper", "work"))
    subs = submounts(directory)
    if subs:
        mount(directory, orig, flags=MS_BIND | MS_REC)
    mount("overlay", directory, "overlay", 0, f"lowerdir={directory},upperdir={upper},workdir={work}")
    for p in subs:
        mount(os.path.join(orig, os.path.relpath(p, directory)), p, flags=MS_BIND | MS_REC)


def make_room(dst, is_dir, scratch, overlaid):
    """Create dst, overlaying its nearest existing parent unless that parent
    lies in a directory this namespace has overlaid already."""
    parent = os.path.dirname(dst)
    while not os.path.isdir(parent):
        parent = os.path.dirname(parent)
    if not any(parent == o or parent.startswith(o.rstrip("/") + "/") for o in overlaid):
        overlay(parent, scratch, len(overlaid))
        overlaid.append(parent)
    if is_dir:
        os.makedirs(dst, exist_ok=True)
    else:
        os.makedirs(os.path.dirname(dst), exist_ok=True)
        open(dst, "a").close()


def bind(fd, dst):
    """Bind the file or directory open on fd over dst. Going through the
    descriptor keeps the test's own file as the source even when an overlay
    made for another mount now covers the path it was opened by."""
    mount(f"/proc/self/fd/{fd}", dst, flags=MS_BIND)


def main():
    spec_path = sys.argv[1]
    assert sys.argv[2] == "--"
    argv = sys.argv[3:]
    with open(spec_path) as f:
        spec = json.load(f)
    # Every source, and the scratch directory, is opened before any overlay is made.
    sources = [(os.open(m["src"], os.O_PATH | os.O_CLOEXEC), m["dst"]) for m in spec["mounts"]]
    os.makedirs(spec["scratch"], exist_ok=True)
    scratch = f"/proc/self/fd/{os.open(spec['scratch'], os.O_PATH | os.O_CLOEXEC)}"
    overlaid = []
    for fd, dst in sources:
        if not os.path.lexists(dst):
            make_room(dst, os.path.isdir(f"/proc/self/fd/{fd}"), scratch, overlaid)
        bind(fd, dst)
    for fd, _ in sources:
        os.close(fd)
    os.execvp(argv[0], argv)


if __name__ == "__main__":
    main()
