#!/usr/bin/env bash
# Installs the Debian package (built by scripts/package.sh) on this machine and checks that it
# works there: the menu and autostart entries are installed, config.ini is made from the sample
# on the first install and an upgrade keeps the terminal's changed one, a member of the group
# "qorweb" (the shop user the updater runs as) may write in the program folder, and the installed
# client, started under Xvfb, loads its first page from a local server and writes the same
# autostart entry as the package's. Needs root (or sudo without a password); skipped otherwise.
# Leaves the machine as found: a package it installed is purged again, the config.ini of a
# package installed before is put back.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
. scripts/lib/local-server.sh

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if ! sudo -n true 2>/dev/null; then
    echo "Package test skipped: it installs the package, which needs root or sudo without a password."
    exit 0
  fi
  as_root=(sudo)
fi

scripts/package.sh
deb=$(ls "$root"/build-pkg/qorweb_*.deb)
opt=/opt/qorweb
work=$(mktemp -d "${TMPDIR:-/tmp}/qor-package-test-XXXXXX")
before=$(dpkg-query -W -f='${db:Status-Status}' qorweb 2>/dev/null || true)
[ -e "$opt/config.ini" ] && cp -p "$opt/config.ini" "$work/config.ini.kept"
server_pid=
client_pid=
installed_here=
stop() {
  # The client runs in a process group of its own, with Xvfb and the window manager.
  [ -z "$client_pid" ] || kill -- -"$client_pid" 2>/dev/null || true
  [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  client_pid= server_pid=
}
# Takes off a package that the test installed: purged when dpkg did not know it, only removed
# when its configuration files were left from before.
remove_package() {
  [ -n "$installed_here" ] || return 0
  installed_here=
  if [ "$before" = config-files ]; then
    "${as_root[@]}" dpkg -r qorweb >/dev/null
  else
    "${as_root[@]}" dpkg -P qorweb >/dev/null
  fi
}
cleanup() {
  set +e
  stop
  remove_package
  if [ -e "$work/config.ini.kept" ]; then
    "${as_root[@]}" mkdir -p "$opt"
    "${as_root[@]}" cp -p "$work/config.ini.kept" "$opt/config.ini"
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "Package test FAILED: $*" >&2
  exit 1
}

# An older release of the package: the same contents under a lower version, so that
# installing the built one over it is an upgrade.
dpkg-deb -R "$deb" "$work/older"
sed -i 's/^Version: .*/Version: 0~older/' "$work/older/DEBIAN/control"
dpkg-deb -b --root-owner-group "$work/older" "$work/qorweb_older.deb" >/dev/null

echo "== Installing an older release"
[ "$before" = installed ] || installed_here=1
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --allow-downgrades "$work/qorweb_older.deb" >/dev/null
files=$(dpkg -L qorweb)
for f in /etc/xdg/autostart/QorWebClient.desktop /usr/share/applications/qorwebclient.desktop \
         "$opt/QorWebClient" "$opt/libVelKeyHook.so" "$opt/config.ini.sample"; do
  grep -qx "$f" <<<"$files" || fail "the package does not install $f"
done
[ -e "$work/config.ini.kept" ] || cmp -s "$opt/config.ini.sample" "$opt/config.ini" ||
  fail "the first install did not make config.ini from the sample"

# The demo site, and the terminal's settings pointed at it.
start_server tests/fixtures/site "$work/server.out" --log "$work/requests.log" || true
server_pid=$started_pid port=$started_port
[ -n "$port" ] || fail "the local HTTP server did not start"
page=http://127.0.0.1:$port/shop.html
"${as_root[@]}" sed -i "s|^mainWebAddress=.*|mainWebAddress=$page|" "$opt/config.ini"
grep -qx "mainWebAddress=$page" "$opt/config.ini" || fail "config.ini has no mainWebAddress line"
cp "$opt/config.ini" "$work/config.ini.set"

echo "== Upgrading to $(basename "$deb")"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive dpkg -i "$deb" >/dev/null
[ "$(dpkg-query -W -f='${Version}' qorweb)" != 0~older ] || fail "the upgrade did not take place"
cmp -s "$work/config.ini.set" "$opt/config.ini" || fail "the upgrade changed the terminal's config.ini"

echo "== A shop user of the group qorweb can update the program folder"
# What the updater does there, as a user with no rights but the group's: write a file,
# rename it over another, make a folder in a folder the package made.
gid=$(getent group qorweb | cut -d: -f3) || fail "the package made no group qorweb"
probe=.qor-package-test-$$
"${as_root[@]}" setpriv --reuid=65534 --regid=65534 --groups="$gid" sh -c \
  "cd $opt && echo 1 > $probe.new && echo 2 > $probe && mv $probe.new $probe && mkdir res/$probe && rmdir res/$probe && rm $probe" ||
  fail "a member of the group qorweb cannot write in $opt"
[ "$(stat -c %G "$opt/res")" = qorweb ] || fail "$opt/res does not belong to the group qorweb"

echo "== Starting $opt/QorWebClient under Xvfb"
# Per-user folders of its own, so that nothing of the user's is read or written; the
# autostart entry goes to the test's folder, not to the system's.
mkdir -m 700 "$work/runtime" "$work/home"
(cd "$opt" && exec setsid env HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" \
  XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" XDG_DATA_HOME="$work/home/.local" \
  XDG_CONFIG_DIRS="$work/xdg" G_MESSAGES_DEBUG=QorWebClient WEBKIT_DISABLE_COMPOSITING_MODE=1 \
  xvfb-run -a -s "-screen 0 1024x768x24" \
  sh -c 'openbox >/dev/null 2>&1 & sleep 1; exec ./QorWebClient') > "$work/client.log" 2>&1 &
client_pid=$!
loaded=
for _ in $(seq 600); do
  grep -qF "page loaded in tab 0: $page" "$work/client.log" && { loaded=1; break; }
  kill -0 "$client_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$loaded" ]; then
  echo "What the client wrote:" >&2
  tail -n 40 "$work/client.log" >&2
  kill -0 "$client_pid" 2>/dev/null && fail "the installed client did not load $page within 60 s"
  fail "the installed client ended before it loaded $page"
fi
grep -q "^/shop.html	" "$work/requests.log" || fail "the server saw no request for /shop.html"
cmp -s "$work/xdg/autostart/QorWebClient.desktop" /etc/xdg/autostart/QorWebClient.desktop ||
  fail "the client's autostart entry differs from the package's: an upgrade would ask about it"
stop
if [ -n "$installed_here" ]; then
  echo "== Removing the package"
  remove_package
  [ -e "$work/config.ini.kept" ] || [ ! -e "$opt" ] || fail "$opt is left after the purge"
fi
echo "Package test passed: installed, upgraded with the settings kept, writable by the group, first page loaded."
