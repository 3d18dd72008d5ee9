#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the benchmarks and the demo need.
# libwebkit2gtk-4.1-0 also ships MiniBrowser, which the client's benchmark compares against;
# openbox and xdotool drive the client's display tests, trayer is their notification area;
# desktop-file-validate checks the autostart entry; xdg-utils is what the package depends on
# beyond the libraries, so that the package test installs it without fetching anything.
# Idempotent and quiet when everything is already there. Needs root: uses sudo otherwise, and
# without sudo names what is missing and stops.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev
  libglib2.0-dev libcurl4-openssl-dev libssl-dev
  zlib1g-dev libminizip-dev libsodium-dev
  python3 python3-pyftpdlib
  curl zip unzip openssl
  xvfb xauth
  libgtk-3-dev fonts-wqy-zenhei
  libx11-dev libx11-xcb-dev libxi-dev libxtst-dev libxkbcommon-dev libxkbcommon-x11-dev xkb-data
  imagemagick lintian
  libwebkit2gtk-4.1-dev libpng-dev libcairo2-dev libpango1.0-dev
  openbox xdotool x11-utils trayer desktop-file-utils xdg-utils adduser
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "install-deps.sh: these Debian packages are missing: ${missing[*]}" >&2
    echo "install-deps.sh: run it as root (su -c scripts/install-deps.sh), or install them as root" >&2
    exit 1
  fi
  as_root=(sudo)
fi
echo "Installing: ${missing[*]}"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
