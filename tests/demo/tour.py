"""A live tour of the kit in a throw-away lab: ./kit demo [step...].

Each step builds what it needs (network namespaces, a sandbox with its own
files and syslog), prints in a few lines what happened and the log lines
that show it, and removes everything it made, also when it fails.
"""
import importlib
import os
import sys
import time
import traceback
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = Path(os.environ.get("KIT_ROOT", HERE.parents[1]))
sys.path.insert(0, str(ROOT / "tests" / "lib"))
sys.path.insert(0, str(HERE))
os.environ.setdefault("KIT_SOURCE", str(ROOT))
os.environ.setdefault("KIT_BIN", str(ROOT / "build" / "bin"))

# Step name -> module, in the order of the tour.
STEPS = {
    "boot": "step_boot",
    "guard": "step_guard",
    "rmp": "step_rmp",
    "sftp": "step_sftp",
    "token": "step_token",
    "sign": "step_sign",
    "rpc": "step_rpc",
    "routing": "step_routing",
    "jobs": "step_jobs",
    "wrapper": "step_wrapper",
}


def main(argv):
    if os.geteuid() != 0:
        sys.exit("kit demo: needs root for its network namespaces")
    names = argv or list(STEPS)
    unknown = [n for n in names if n not in STEPS]
    if unknown:
        sys.exit(f"kit demo: no step {', '.join(unknown)}; steps: {' '.join(STEPS)}")
    import demo_lib
    started = time.monotonic()
    failed = []
    for name in names:
        module = importlib.import_module(STEPS[name])
        demo_lib.say(f"== {name}: {module.TITLE} ==")
        t0 = time.monotonic()
        try:
            module.run()
            demo_lib.say(f"   ok ({time.monotonic() - t0:.1f} s)\n")
        except KeyboardInterrupt:
            raise
        except demo_lib.NotBuilt as e:
            demo_lib.say(f"   skipped: {e}\n")
        except BaseException as e:  # report the step (its lab is gone already), go on
            if type(e).__name__ == "Skipped":  # a test helper's skip: something is missing
                demo_lib.say(f"   skipped: {e}\n")
                continue
            failed.append(name)
            demo_lib.say(f"   FAILED: {e}")
            if os.environ.get("KIT_DEMO_TRACE"):
                traceback.print_exc()
            demo_lib.say("")
    total = time.monotonic() - started
    if failed:
        demo_lib.say(f"tour finished in {total:.1f} s with {len(failed)} failed step(s): {' '.join(failed)}")
        sys.exit(1)
    demo_lib.say(f"tour done in {total:.1f} s: every step worked; nothing left behind")


if __name__ == "__main__":
    main(sys.argv[1:])
