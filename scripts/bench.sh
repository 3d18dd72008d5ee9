#!/usr/bin/env bash
# Builds a release build with the tests and benchmarks on and runs qor_bench: the fetcher, a
# full engine run and a pack rebuild against curl and zip on a local server, with their times,
# speed ratios and peak memory. Extra arguments go to qor_bench (for example: --rounds 5).
# Then the client against WebKitGTK's MiniBrowser on the same local page
# (tests/bench/client_bench.py): time to the first page loaded and peak memory of the whole
# process tree, on the display or a virtual one. Last, the scan latency
# (tests/bench/scan_bench.py): from a scanner's last key, sent through XTEST, to the page's
# hello, median and worst of 60 codes.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQOR_TESTS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target qor_bench QorWebClient
"$build/tests/qor_bench" "$@"

echo
echo "== QorWebClient against MiniBrowser"
minibrowser=$(ls /usr/lib/*/webkit2gtk-4.1/MiniBrowser 2>/dev/null | head -n 1)
[ -n "$minibrowser" ] || { echo "MiniBrowser is not installed (libwebkit2gtk-4.1-0)" >&2; exit 1; }
if [ -n "${DISPLAY:-}" ]; then
  /usr/bin/python3 tests/bench/client_bench.py "$build/program" "$minibrowser"
else
  QOR_BENCH_UNDER_XVFB=1 xvfb-run -a -s "-screen 0 1280x1024x24" \
    /usr/bin/python3 tests/bench/client_bench.py "$build/program" "$minibrowser"
fi

echo
echo "== Scan to hello"
if [ -n "${DISPLAY:-}" ]; then
  /usr/bin/python3 tests/bench/scan_bench.py "$build/program"
else
  QOR_BENCH_UNDER_XVFB=1 xvfb-run -a -s "-screen 0 1280x1024x24" \
    /usr/bin/python3 tests/bench/scan_bench.py "$build/program"
fi
