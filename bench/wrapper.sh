#!/usr/bin/env bash
# Connection wrapper: connect-to-first-byte latency, wrapped vs direct.
set -euo pipefail
exec /usr/bin/python3 "$KIT_ROOT/bench/wrapper/connect_latency.py"
