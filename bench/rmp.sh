#!/bin/bash
# Boot server benchmark: rmploader against a file-less raw-frame responder,
# both read by the lock-step RMP client through a two-namespace lab.
set -euo pipefail
: "${KIT_ROOT:?}" "${KIT_BUILD:?}" "${KIT_BIN:?}"
exec /usr/bin/python3 "$KIT_ROOT/bench/rmp/bench_rmp.py"
