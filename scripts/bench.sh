#!/usr/bin/env bash
# Builds a release build with the tests and benchmarks on and runs qor_bench: the fetcher, a
# full engine run, a pack rebuild and the whole updater program against curl, sync and zip on
# a local server, with their times, speed ratios and peak memory. Then the client against
# WebKitGTK's MiniBrowser on the same local page (tests/bench/client_bench.py): time to the
# first page loaded and peak memory of the whole process tree. Last, the scan latency
# (tests/bench/scan_bench.py): from a scanner's last key, sent through XTEST, to the page's
# hello, 50 codes idle and 50 under two busy loops: median, 95th percentile, worst and where
# the time goes. They need a display: without one they run under Xvfb.
# Exits non-zero when a target is missed. Extra arguments go to qor_bench (for example:
# --rounds 3).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=build-bench
cmake --preset release >/dev/null # build-bench
cmake --build "$build" -j"$(nproc)" --target qor_bench QorWebClient
run=()
[ -n "${DISPLAY:-}" ] || run=(xvfb-run -a -s "-screen 0 1280x1024x24")
# A missed target still lets the steps after this one run; the script's status reports it.
status=0
"${run[@]}" "$build/tests/qor_bench" "$@" || status=$?

echo
echo "== QorWebClient against MiniBrowser"
minibrowser=$(ls /usr/lib/*/webkit2gtk-4.1/MiniBrowser 2>/dev/null | head -n 1)
[ -n "$minibrowser" ] || { echo "MiniBrowser is not installed (libwebkit2gtk-4.1-0)" >&2; exit 1; }
if [ -n "${DISPLAY:-}" ]; then
  /usr/bin/python3 tests/bench/client_bench.py "$build/program" "$minibrowser" || status=$?
else
  QOR_BENCH_UNDER_XVFB=1 xvfb-run -a -s "-screen 0 1280x1024x24" \
    /usr/bin/python3 tests/bench/client_bench.py "$build/program" "$minibrowser" || status=$?
fi

echo
echo "== Scan to hello"
if [ -n "${DISPLAY:-}" ]; then
  /usr/bin/python3 tests/bench/scan_bench.py "$build/program" || status=$?
else
  QOR_BENCH_UNDER_XVFB=1 xvfb-run -a -s "-screen 0 1280x1024x24" \
    /usr/bin/python3 tests/bench/scan_bench.py "$build/program" || status=$?
fi
exit "$status"
