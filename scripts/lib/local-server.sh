# Sourced by the scripts that serve files on a local port (run from the source root).
# start_server FOLDER OUTPUT [ARGS...]: starts the fixture HTTP server on FOLDER at a free port
# of 127.0.0.1 (ARGS go to it: --rules, --log), its output in OUTPUT; sets started_pid, and
# started_port once it listens (left empty, with status 1, when it did not within 10 s).
start_server() {
  local folder=$1 out=$2
  shift 2
  /usr/bin/python3 tests/fixtures/http_server.py "$folder" "$@" > "$out" &
  started_pid=$!
  started_port=
  for _ in $(seq 100); do
    started_port=$(sed -n 's/^PORT //p' "$out")
    [ -n "$started_port" ] && return 0
    sleep 0.1
  done
  return 1
}
