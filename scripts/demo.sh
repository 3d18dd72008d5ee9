#!/usr/bin/env bash
# The main job on the embedded demo: the whole system on one terminal's program folder.
# Serves the demo site (a shop page whose hello function shows the codes it receives, and an
# advertisement page) and an update server with one pending release, published with
# qorpublish and signed with a key pair made for the demo in its temporary folder (the secret
# key never leaves it; the program folder gets the public key). The release is held back in
# "ZQ_Temp\" until the user agrees; it brings new settings (a new title) and a few files.
# Then it starts the real QorWebClient: the shop page in the first tab, and three seconds
# later the client starts QorUpdate, which downloads with its progress dialog and has the
# client ask "更新文件已下载完成，是否更新？". On your display you answer: "确定" installs, the client
# ends and comes back on the new files, checks again and says "您使用的已经是最新版本". Under Xvfb (when there is no display) the script
# answers with Enter itself, saves screenshots (build/demo-client.png, demo-updater.png,
# demo-question.png, demo-client-updated.png), then opens the advertisement page and its
# new-window link (a second tab, build/demo-client-tabs.png), presses "X" and types a code as
# a scanner does (build/demo-client-scan.png). On your display it then waits for you: press
# "X", scan or type a code and Enter, and the client comes back with the code in the shop page.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
scripts/install-deps.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${QOR_DEMO_UNDER_XVFB:-}" ]; then
  exec env QOR_DEMO_UNDER_XVFB=1 xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

cmake --preset demo >/dev/null # build
cmake --build build -j"$(nproc)" --target QorUpdate QorWebClient qorpublish >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/qor-demo-XXXXXX")
program=$work/program
pids=()
cleanup() {
  # The clients and updaters the programs started themselves, then the servers.
  pkill -KILL -f "^$program/Qor" 2>/dev/null || true
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

. scripts/lib/local-server.sh
# Starts a local server (see start_server) that the clean-up stops, or ends the demo.
serve() {
  start_server "$@" || true
  pids+=("$started_pid")
  [ -n "$started_port" ] || { echo "the demo server for $1 did not start" >&2; exit 1; }
}
log=$work/client.log
# Waits up to $2 tenths of a second for the log to hold $1 at least $3 times (default once).
wait_log() {
  for _ in $(seq "$2"); do
    [ "$(grep -c -- "$1" "$log" 2>/dev/null || true)" -ge "${3:-1}" ] && return 0
    sleep 0.1
  done
  return 1
}
# Prints the first visible window whose caption matches $1, waiting up to $2 tenths of a second.
wait_window() {
  for _ in $(seq "$2"); do
    xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 | grep . && return 0
    sleep 0.1
  done
  return 0
}
shot() {
  [ -x /usr/bin/import ] && /usr/bin/import -window root "$root/build/$1" && echo "Screenshot $2: build/$1"
  return 0
}

serve tests/fixtures/site "$work/site.out"
site=http://127.0.0.1:$started_port
mkdir -p "$work/update"
# The big file arrives slowly, so the progress can be watched.
printf '{"/res/catalog.dat": {"rate": 200000}}\n' > "$work/rules.json"
serve "$work/update" "$work/server.out" --rules "$work/rules.json"
update=http://127.0.0.1:$started_port

settings() {
  printf '[info]\r\nmainWebAddress=%s/shop.html\r\ntitle=%s\r\nadvertisementWebAddress=%s/advertisement.html\r\nupdateWebAddress=%s\r\n' \
    "$site" "$1" "$site" "$update"
}

# The new release on the update server.
release=$work/update
mkdir -p "$release/res" "$release/docs"
settings "Tolvo 零售终端 · 新版本" > "$release/config.ini"
printf '<html><body>Qor demo %s</body></html>\n' "$(date +%F)" > "$release/res/welcome.html"
head -c 600000 /dev/urandom > "$release/res/catalog.dat"
printf 'Release notes: faster scanning.\n' > "$release/docs/notes.txt"
mkdir -m 700 "$work/keys"
build/program/qorpublish --make-keys "$work/keys/publisher.key" "$work/keys/publisher.pub"
build/program/qorpublish --sign "$work/keys/publisher.key" --target-prefix 'ZQ_Temp\' "$release" "$release/filelist_000.txt"

# The terminal's program folder, as installed: both programs, the library, the skins, the
# settings and the publisher's key (the updater installs only what the signature covers).
mkdir -p "$program/res" "$program/docs"
cp build/program/QorWebClient build/program/libVelKeyHook.so build/program/QorUpdate build/program/packs.ini "$program/"
cp build/program/res/*.png "$program/res/"
cp "$work/keys/publisher.pub" "$program/"
printf 'Release notes: the old ones.\n' > "$program/docs/notes.txt"
settings "Tolvo 零售终端" > "$program/config.ini"

echo "== Before the update"
(cd "$program" && find . -type f | sort)

if [ -n "${QOR_DEMO_UNDER_XVFB:-}" ]; then
  # The virtual display has no window manager: the client's maximised window needs one, and
  # the web engine draws there only without compositing.
  openbox >/dev/null 2>&1 &
  pids+=($!)
  export WEBKIT_DISABLE_COMPOSITING_MODE=1
  sleep 1
fi
# A per-user folder and an autostart folder of the demo's own, so that nothing of the
# machine's is touched and no client already running is found.
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_DIRS=$work/xdg G_MESSAGES_DEBUG="QorWebClient QorUpdate"
(cd "$program" && exec "$program/QorWebClient") > "$log" 2>&1 &
wait_log "page loaded in tab 0" 300 || { echo "The client did not load its first page." >&2; cat "$log" >&2; exit 1; }
sleep 1
shot demo-client.png "of the client"

# Three seconds after start-up the client starts the updater.
wait_log "updater started" 100 || { echo "The client did not start the updater." >&2; exit 1; }
sleep 1.5
shot demo-updater.png "of the download"
question=$(wait_window '^Dialog$' 1200)
[ -n "$question" ] || { echo "The client did not ask about the update." >&2; cat "$log" >&2; exit 1; }
sleep 0.5
shot demo-question.png "of the question"
if [ -n "${QOR_DEMO_UNDER_XVFB:-}" ]; then
  xdotool windowactivate --sync "$question" key Return
else
  echo "The client asks whether to install the update: press \"确定\" to install it."
fi
# Accepted: the client ends, the files move into place and a new client starts on them.
if wait_log "page loaded in tab 0" 6000 2; then
  sleep 1
  shot demo-client-updated.png "of the client on the new release"
else
  echo "The update was not installed (declined, or the client did not come back)." >&2
  exit 1
fi

# The new client checks again three seconds after its start: nothing new now.
box=$(wait_window '^TolvoWeb客户端$' 300)
[ -n "$box" ] || { echo "The new client did not say that it is up to date." >&2; exit 1; }
if [ -n "${QOR_DEMO_UNDER_XVFB:-}" ]; then
  xdotool windowactivate --sync "$box" key Return
else
  echo "The new client says it is up to date: close the message with OK."
fi
for _ in $(seq 6000); do
  xdotool search --onlyvisible --name '^TolvoWeb客户端$' >/dev/null 2>&1 || break
  sleep 0.1
done

echo
echo "== What the clients heard from the updater (0: update ready, 2: quit for the install, 3: nothing new)"
sed -n 's/.*\(updater message [0-9]*\)/  \1/p' "$log"
echo
echo "== After the update"
(cd "$program" && find . -type f | sort)
echo
echo "docs/notes.txt now reads: $(cat "$program/docs/notes.txt")"
grep -q "新版本" "$program/config.ini" || { echo "The new settings are not in place." >&2; exit 1; }

echo
echo "== The client on the demo site"
if [ -n "${QOR_DEMO_UNDER_XVFB:-}" ]; then
  # The advertisement page in the first tab, then its new-window link: a second tab.
  xdotool mousemove 150 449 click 1
  wait_log "page loaded in tab 0: $site/advertisement.html" 100 || true
  xdotool mousemove 150 519 click 1
  wait_log "page loaded in tab 1" 100 || true
  sleep 1
  shot demo-client-tabs.png "with the advertisement's tab"
  # Home: the shop page in the current tab; then "X", and a code typed as a scanner does.
  xdotool mousemove 100 79 click 1
  wait_log "page loaded in tab 1: $site/shop.html" 100 || true
  sleep 1
  xdotool mousemove 1004 6 click 1
  sleep 1
  xdotool type --delay 5 "$(printf '6901234567892\r')"
  wait_log "hello called" 100 || { echo "The scanned code did not reach the page." >&2; exit 1; }
  sleep 1
  shot demo-client-scan.png "after the scan of 6901234567892"
elif [ -t 0 ]; then
  echo
  echo "The client shows the shop page. Press \"X\" (or \"Min\") at its top right: it goes to the"
  echo "notification area. Then scan a barcode (keys typed by hand are no code): the client comes"
  echo "back and the shop page lists the code."
  read -r -p "Press Enter here to end the demo. " _
fi
echo "What the client logged:"
sed -n 's/.*QorWebClient-DEBUG: [0-9:.]*: /  /p' "$log"
