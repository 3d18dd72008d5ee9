#!/usr/bin/env bash
# Builds a release build with the tests and benchmarks on and runs qor_bench: the fetcher, a
# full engine run, a pack rebuild and the whole updater program against curl, sync and zip on
# a local server, with their times, speed ratios and peak memory. The updater needs a display:
# without one it runs under Xvfb. Exits non-zero when a target is missed. Extra arguments go
# to qor_bench (for example: --rounds 3).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQOR_TESTS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target qor_bench
run=()
[ -n "${DISPLAY:-}" ] || run=(xvfb-run -a -s "-screen 0 1280x1024x24")
# A missed target still lets the steps after this one run; the script's status reports it.
status=0
"${run[@]}" "$build/tests/qor_bench" "$@" || status=$?
exit "$status"
