"""Sets up the mounts of a sandbox and executes the command.

Run as: unshare -m --propagation private python3 enter_sandbox.py SPEC -- ARGV...
SPEC is the JSON file that kitlib.sandbox wrote. Runs in a mount namespace of
its own, so nothing done here is seen outside the command's process tree.
"""
import ctypes
import json
import os
import subprocess
import sys

MS_BIND = 4096
_libc = ctypes.CDLL("libc.so.6", use_errno=True)


def run(*argv):
    subprocess.run(argv, check=True)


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
    layer is the directory itself, with its submounts put back on top."""
    base = os.path.join(scratch, f"ov{n}")
    orig, upper, work = (os.path.join(base, d) for d in ("orig", "upper", "work"))
    for d in (orig, upper, work):
        os.makedirs(d, exist_ok=True)
    subs = submounts(directory)
    if subs:
        run("mount", "--rbind", directory, orig)
    run("mount", "-t", "overlay", "overlay", "-o",
        f"lowerdir={directory},upperdir={upper},workdir={work}", directory)
    for p in subs:
        run("mount", "--rbind", os.path.join(orig, os.path.relpath(p, directory)), p)


def make_room(dst, is_dir, scratch, counter):
    parent = os.path.dirname(dst)
    while not os.path.isdir(parent):
        parent = os.path.dirname(parent)
    overlay(parent, scratch, counter)
    if is_dir:
        os.makedirs(dst, exist_ok=True)
    else:
        os.makedirs(os.path.dirname(dst), exist_ok=True)
        open(dst, "a").close()


def bind(fd, dst):
    """Bind the file or directory open on fd over dst. Going through the
    descriptor keeps the test's own file as the source even when an overlay
    made for another mount now covers the path it was opened by."""
    if _libc.mount(f"/proc/self/fd/{fd}".encode(), dst.encode(), None, MS_BIND, None) != 0:
        err = ctypes.get_errno()
        raise OSError(err, f"bind mount over {dst}: {os.strerror(err)}")


def main():
    spec_path = sys.argv[1]
    assert sys.argv[2] == "--"
    argv = sys.argv[3:]
    with open(spec_path) as f:
        spec = json.load(f)
    # Every source is opened before any overlay is made.
    sources = [(os.open(m["src"], os.O_PATH | os.O_CLOEXEC), m["dst"]) for m in spec["mounts"]]
    counter = 0
    for fd, dst in sources:
        if not os.path.lexists(dst):
            make_room(dst, os.path.isdir(f"/proc/self/fd/{fd}"), spec["scratch"], counter)
            counter += 1
        bind(fd, dst)
    for fd, _ in sources:
        os.close(fd)
    os.execvp(argv[0], argv)


if __name__ == "__main__":
    main()
