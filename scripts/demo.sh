#!/usr/bin/env bash
# The main job on the embedded demo: a real update, end to end, then the real client on the
# demo site.
# Publishes a small release with qorpublish (files held back in "ZQ_Temp\" until the user
# agrees), signed with a key pair made for the demo in its temporary folder (the secret key
# never leaves it; the program folder gets the public key), serves it on a local port, lays out a program folder with QorUpdate, its settings
# and a stand-in client that says "install now" for the user, and runs QorUpdate: it checks,
# downloads with its progress dialog, has the client ask, makes it quit, moves the files into
# place and starts the client again. Runs on your display, or under Xvfb when there is none,
# and saves a screenshot of the dialog to build/demo-updater.png. Then it serves the demo site
# (a shop page whose hello function shows the codes it receives, and an advertisement page)
# and starts QorWebClient on it from a program folder of its own: the shop page in the first
# tab. On your display it then waits for you: press "X" (or "Min"), scan or type a code and
# Enter, and the client comes back with the code in the shop page. Under Xvfb the script does
# that itself after opening the advertisement page and its new-window link (a second tab);
# screenshots go to build/demo-client.png, build/demo-client-tabs.png and
# build/demo-client-scan.png.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
scripts/install-deps.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${QOR_DEMO_UNDER_XVFB:-}" ]; then
  exec env QOR_DEMO_UNDER_XVFB=1 xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQOR_TESTS=ON >/dev/null
cmake --build build -j"$(nproc)" --target QorUpdate QorWebClient qorpublish qor_standin_client >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/qor-demo-XXXXXX")
server_pid=
site_pid=
client_pid=
wm_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  [ -n "$client_pid" ] && kill "$client_pid" 2>/dev/null && wait "$client_pid" 2>/dev/null || true
  [ -n "$site_pid" ] && kill "$site_pid" 2>/dev/null && wait "$site_pid" 2>/dev/null || true
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null || true
  # Every client started (also by the updater) wrote its process id into the log.
  [ -f "$work/client.log" ] && awk '$2 == "start" || $2 == "second" { print $3 }' "$work/client.log" | xargs -r kill -KILL 2>/dev/null || true
  [ -n "${updater_pid:-}" ] && kill -KILL "$updater_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The new release on the update server.
release=$work/release
mkdir -p "$release/res" "$release/docs"
printf '<html><body>Qor demo %s</body></html>\n' "$(date +%F)" > "$release/res/welcome.html"
head -c 600000 /dev/urandom > "$release/res/Skin.png"
printf 'Release notes: faster scanning.\n' > "$release/docs/notes.txt"
mkdir -m 700 "$work/keys"
build/program/qorpublish --make-keys "$work/keys/publisher.key" "$work/keys/publisher.pub"
build/program/qorpublish --sign "$work/keys/publisher.key" --target-prefix 'ZQ_Temp\' "$release" "$release/filelist_000.txt"
# Starts the local HTTP server on folder $1 (further arguments go to it), its output in $2;
# sets started_pid, and started_port once it listens (empty when it did not within 10 s).
start_server() {
  local root=$1 out=$2
  shift 2
  /usr/bin/python3 tests/fixtures/http_server.py "$root" "$@" > "$out" &
  started_pid=$!
  started_port=
  for _ in $(seq 100); do
    started_port=$(sed -n 's/^PORT //p' "$out")
    [ -n "$started_port" ] && return
    sleep 0.1
  done
}

# The big file arrives slowly, so the progress can be watched.
printf '{"/res/Skin.png": {"rate": 200000}}\n' > "$work/rules.json"
start_server "$release" "$work/server.out" --rules "$work/rules.json"
server_pid=$started_pid port=$started_port
[ -n "$port" ] || { echo "the demo server did not start" >&2; exit 1; }

# The installed program folder: the updater, its settings, the old release and a client.
program=$work/program
mkdir -p "$program/docs"
cp build/program/QorUpdate build/program/packs.ini "$program/"
# With the publisher's key the updater installs only what the release's signature covers.
cp "$work/keys/publisher.pub" "$program/publisher.pub"
cp build/tests/qor_standin_client "$program/QorWebClient"
printf 'Release notes: the old ones.\n' > "$program/docs/notes.txt"
printf '[info]\r\nupdateWebAddress=http://127.0.0.1:%s\r\n' "$port" > "$program/config.ini"

export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
# The stand-in client answers "install now" after a second, as a user would.
export QOR_STANDIN_RECORD=$work/client.log QOR_STANDIN_ANSWER=now QOR_STANDIN_HOLD_MS=1000 QOR_STANDIN_LIFE_MS=60000

echo "== Before the update"
(cd "$program" && find . -type f | sort)

(cd "$program" && ./QorWebClient) &
sleep 1
(cd "$program" && ./QorUpdate) &
updater_pid=$!
sleep 2
if [ -x /usr/bin/import ]; then
  # The whole screen, trimmed to what is on it (under Xvfb: just the dialog).
  /usr/bin/import -window root -trim +repage "$root/build/demo-updater.png" &&
    echo "Screenshot of the dialog: build/demo-updater.png"
fi
# The updater ends by itself once the update is in place; give up after two minutes.
for _ in $(seq 1200); do
  kill -0 "$updater_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$updater_pid" 2>/dev/null; then
  kill "$updater_pid"
  echo "The updater did not finish within two minutes." >&2
  exit 1
fi
sleep 1

echo
echo "== What the client saw (code 0: update ready; code 2: quit for the install)"
awk '{ print $2, $3 }' "$work/client.log"
echo
echo "== After the update"
(cd "$program" && find . -type f | sort)
echo
echo "docs/notes.txt now reads: $(cat "$program/docs/notes.txt")"

echo
echo "== The client on the demo site"
start_server tests/fixtures/site "$work/site.out"
site_pid=$started_pid site_port=$started_port
[ -n "$site_port" ] || { echo "the demo site did not start" >&2; exit 1; }
site=http://127.0.0.1:$site_port
shop=$work/shop
mkdir -p "$shop/res"
cp build/program/QorWebClient build/program/libVelKeyHook.so "$shop/"
cp build/program/res/*.png "$shop/res/"
printf '[info]\r\nmainWebAddress=%s/shop.html\r\ntitle=Tolvo 零售终端\r\nadvertisementWebAddress=%s/advertisement.html\r\n' \
  "$site" "$site" > "$shop/config.ini"
if [ -n "${QOR_DEMO_UNDER_XVFB:-}" ]; then
  # The virtual display has no window manager: the client's maximised window needs one, and
  # the web engine draws there only without compositing.
  openbox >/dev/null 2>&1 &
  wm_pid=$!
  export WEBKIT_DISABLE_COMPOSITING_MODE=1
  sleep 1
fi
# A per-user folder of its own: the stand-in client of the update above may still be running
# under the client's window class, and the real client would only bring that one forward.
# Its autostart entry goes to the demo's folder, not to the system's.
mkdir -m 700 "$work/runtime-shop"
(cd "$shop" && XDG_RUNTIME_DIR=$work/runtime-shop XDG_CONFIG_DIRS=$work/xdg G_MESSAGES_DEBUG=QorWebClient \
  exec ./QorWebClient) \
  > "$work/client-run.log" 2>&1 &
client_pid=$!
for _ in $(seq 300); do
  grep -q "page loaded in tab 0" "$work/client-run.log" && break
  sleep 0.1
done
sleep 1
if [ -x /usr/bin/import ]; then
  /usr/bin/import -window root "$root/build/demo-client.png" && echo "Screenshot of the client: build/demo-client.png"
fi
# The advertisement page in the first tab, then its new-window link: a second tab.
if [ -n "${QOR_DEMO_UNDER_XVFB:-}" ] && command -v xdotool >/dev/null; then
  xdotool mousemove 150 449 click 1
  for _ in $(seq 100); do
    grep -q "page loaded in tab 0: $site/advertisement.html" "$work/client-run.log" && break
    sleep 0.1
  done
  xdotool mousemove 150 519 click 1
  for _ in $(seq 100); do
    grep -q "page loaded in tab 1" "$work/client-run.log" && break
    sleep 0.1
  done
  sleep 1
  [ -x /usr/bin/import ] && /usr/bin/import -window root "$root/build/demo-client-tabs.png" &&
    echo "Screenshot with the advertisement's tab: build/demo-client-tabs.png"
  # Home: the shop page in the current tab; then "X", and a code typed as a scanner does.
  xdotool mousemove 100 79 click 1
  for _ in $(seq 100); do
    grep -q "page loaded in tab 1: $site/shop.html" "$work/client-run.log" && break
    sleep 0.1
  done
  sleep 1
  xdotool mousemove 1004 6 click 1
  sleep 1
  xdotool type --delay 20 6901234567892
  xdotool key Return
  for _ in $(seq 100); do
    grep -q "hello called" "$work/client-run.log" && break
    sleep 0.1
  done
  sleep 1
  [ -x /usr/bin/import ] && /usr/bin/import -window root "$root/build/demo-client-scan.png" &&
    echo "Screenshot after the scan of 6901234567892: build/demo-client-scan.png"
elif [ -t 0 ]; then
  echo
  echo "The client shows the shop page. Press \"X\" (or \"Min\") at its top right: it goes to the"
  echo "notification area. Then scan a barcode, or type a code and Enter: the client comes back"
  echo "and the shop page lists the code."
  read -r -p "Press Enter here to end the demo. " _
fi
echo "What the client logged:"
sed -n 's/.*QorWebClient-DEBUG: [0-9:.]*: /  /p' "$work/client-run.log"
