#!/usr/bin/env bash
# The main job on the embedded demo: publishes a small release with qorpublish, serves it on a
# local port, writes config.ini into a fresh program folder and runs the updater's check
# against it, twice: once with no local list (everything is new) and once with a local list
# that already matches all but one changed file.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQOR_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target qorpublish qorupdate-check

work=$(mktemp -d "${TMPDIR:-/tmp}/qor-demo-XXXXXX")
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A release as an update server would hold it.
release=$work/release
mkdir -p "$release/res" "$release/docs"
printf '<html><body>Qor demo %s</body></html>\n' "$(date +%F)" > "$release/res/welcome.html"
head -c 300000 /dev/urandom > "$release/res/Skin.png"
printf 'Release notes: faster scanning.\n' > "$release/docs/notes.txt"
build/program/qorpublish --target-prefix 'ZQ_Temp\' "$release" "$release/filelist_000.txt"

# Serve it on a free local port.
/usr/bin/python3 tests/fixtures/http_server.py "$release" > "$work/server.out" &
server_pid=$!
for _ in $(seq 50); do
  port=$(sed -n 's/^PORT //p' "$work/server.out")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "${port:-}" ] || { echo "the demo server did not start" >&2; exit 1; }

# A program folder with the updater's check and its settings.
program=$work/program
mkdir -p "$program"
cp build/program/qorupdate-check "$program/"
printf '[info]\r\nupdateWebAddress=http://127.0.0.1:%s\r\n' "$port" > "$program/config.ini"

echo
echo "== First check: nothing installed yet"
"$program/qorupdate-check" || true

echo
echo "== Second check: the installed list matches, except for a changed notes file"
cp "$release/filelist_000.txt" "$program/direvadir.list"
printf 'Release notes: faster scanning, fewer clicks.\n' > "$release/docs/notes.txt"
build/program/qorpublish --target-prefix 'ZQ_Temp\' "$release" "$release/filelist_000.txt" >/dev/null
"$program/qorupdate-check" || true

echo
echo "== Third check: the server is gone"
kill "$server_pid"; wait "$server_pid" 2>/dev/null || true; server_pid=
"$program/qorupdate-check" || true
