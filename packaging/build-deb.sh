#!/usr/bin/env bash
# Builds the Debian package of the source tree with debhelper into <outdir>
# (default build/package): the tracked and new files are copied to a scratch
# tree, so the build leaves nothing in the source and never sees its build
# directories.
#   packaging/build-deb.sh [outdir]
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="$(realpath -m "${1:-$ROOT/build/package}")"
JOBS="${KIT_JOBS:-$(nproc)}"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
src="$scratch/netkit"
mkdir -p "$src" "$OUT"
if git -C "$ROOT" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # Tracked and new files that exist (a file removed but not yet committed
  # is left out).
  (cd "$ROOT" && git ls-files -z --cached --others --exclude-standard |
     while IFS= read -r -d '' f; do [[ -e "$f" ]] && printf '%s\0' "$f"; done |
     tar --null --no-recursion -T - -cf - | tar -xf - -C "$src")
else
  (cd "$ROOT" && tar --exclude='./build' --exclude='./build-*' -cf - .) | (cd "$src" && tar -xf -)
fi
cd "$src"
DEB_BUILD_OPTIONS="parallel=$JOBS ${DEB_BUILD_OPTIONS:-}" \
  dpkg-buildpackage -us -uc -b >"$OUT/build.log" 2>&1 ||
  { tail -30 "$OUT/build.log" >&2; exit 1; }
# dpkg-buildpackage leaves the packages, .buildinfo and .changes beside the
# source tree.
cp "$scratch"/*.deb "$scratch"/*.buildinfo "$scratch"/*.changes "$OUT"/
ls "$OUT"/*.deb
