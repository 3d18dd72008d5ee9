#!/usr/bin/env bash
# Installs what is missing, builds with the sanitizers and runs every test, then the package
# test (scripts/package-test.sh). Extra arguments go to ctest (for example: -L display,
# -R Engine), and then only ctest runs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=build-test
cmake --preset debug >/dev/null # build-test
cmake --build "$build" -j"$(nproc)"
root=$(pwd)
cd "$build"
# Tests labelled "display" open windows: without a display they get a virtual one. The tests,
# and xvfb-run's authority file, get a temporary folder of their own, which no other job on the
# machine cleans up under them.
TMPDIR=$(mktemp -d "${TMPDIR:-/tmp}/qor-tests.XXXXXX")
chmod 1777 "$TMPDIR" # as /tmp: tests that run a program as another user make folders there
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT
run=()
[ -n "${DISPLAY:-}" ] || run=(xvfb-run -a -s "-screen 0 1280x1024x24")
"${run[@]}" ctest --output-on-failure -j"$(nproc)" "$@"
if [ $# -eq 0 ]; then
  "$root/scripts/package-test.sh"
fi
