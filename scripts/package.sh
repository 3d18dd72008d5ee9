#!/usr/bin/env bash
# Builds the Debian package of the terminal software (build-pkg/qorweb_*.deb) from a release
# build and checks it with lintian. Install it on a terminal with `apt-get install ./qorweb_*.deb`.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset package >/dev/null # build-pkg
cmake --build build-pkg -j"$(nproc)"
(cd build-pkg && cpack >/dev/null)
deb=$(ls build-pkg/qorweb_*.deb)
lintian --fail-on error "$deb"
echo "Package: $deb"
