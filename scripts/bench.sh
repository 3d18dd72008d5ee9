#!/usr/bin/env bash
# Builds a release build with the tests and benchmarks on and runs qor_bench: the fetcher, a
# full engine run and a pack rebuild against curl and zip on a local server, with their times,
# speed ratios and peak memory. Extra arguments go to qor_bench (for example: --rounds 5).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQOR_TESTS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target qor_bench
"$build/tests/qor_bench" "$@"
