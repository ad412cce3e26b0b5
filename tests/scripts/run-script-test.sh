#!/usr/bin/env bash
# scripts/run as a newcomer meets it, against a build folder that is configured and up to date (the programs
# built here): nothing is installed, configured or built; both scripts answer --help and scripts/run refuses a
# relative socket before doing anything; "Quorvel is serving" comes once the socket answers; the demo reads
# none of the person's settings and writes nothing into their folders, whatever QUORVEL_* variables of theirs
# are exported; of two runs started at once one serves
# and the other names it, ten times over; the printed entry, the printed bridge line and the printed curl exchanges work as
# shown; a second run names the instance that serves; the bridge started from the entry, and the printed
# bridge line once the demo stopped, bring back the same demo; a start that fails never says it serves.
#   run-script-test.sh <source folder> <folder of the built Quorvel and quorvel-mcp>
set -euo pipefail
source_dir=$1
bin_dir=$2
work=$(mktemp -d)
build=$work/build
socket=$build/demo-data/Quorvel/mcp.sock
# A relative socket must never be taken against the checkout; should it be, this removes what it left.
relative_socket=quorvel-run-test-$$.sock
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for lock in "$socket.lock" "$source_dir/$relative_socket.lock"; do
    if [ -f "$lock" ]; then
      owner=$(tr -cd '0-9' < "$lock")
      [ -n "$owner" ] && kill -TERM "$owner" 2>/dev/null || true
    fi
  done
  rm -f "$source_dir/$relative_socket" "$source_dir/$relative_socket.lock"
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*" >&2; for f in "$work"/*.out "$work"/*.err; do [ -f "$f" ] && { echo "--- $f"; cat "$f"; }; done >&2; exit 1; }

# Waits until `file` holds `text` while process `pid` lives; a deadline ends the wait.
wait_for() {
  local file=$1 text=$2 pid=$3
  for _ in $(seq 1 600); do
    grep -qF -- "$text" "$file" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || { grep -qF -- "$text" "$file" 2>/dev/null; return; }
    sleep 0.1
  done
  return 1
}

mkdir -p "$build/bin" "$work/home" "$work/guard"
ln -s "$bin_dir/Quorvel" "$build/bin/Quorvel"
ln -s "$bin_dir/quorvel-mcp" "$build/bin/quorvel-mcp"
printf 'CMAKE_PROJECT_NAME:STATIC=Quorvel\nCMAKE_GENERATOR:INTERNAL=Ninja\nCMAKE_MAKE_PROGRAM:FILEPATH=%s\n' \
  "$(command -v ninja)" > "$build/CMakeCache.txt"
printf 'build Quorvel: phony\nbuild quorvel-mcp: phony\n' > "$build/build.ninja"
# Anything that would install fails loudly; cmake is recorded and passed on.
for tool in apt-get sudo dpkg-query; do
  printf '#!/bin/sh\necho "%s must not run" >&2\nexit 99\n' "$tool" > "$work/guard/$tool"
  chmod +x "$work/guard/$tool"
done
printf '#!/bin/sh\necho "$*" >> %s/cmake-calls\nexec %s "$@"\n' "$work" "$(command -v cmake)" > "$work/guard/cmake"
chmod +x "$work/guard/cmake"

unset QUORVEL_SOCKET QUORVEL_ADAPTERS QUORVEL_FIXTURES QUORVEL_FAKE_NOW QUORVEL_HEADLESS QUORVEL_HTTP_PORT \
  QUORVEL_GRANTS_FILE DISPLAY WAYLAND_DISPLAY
export PATH=$work/guard:$PATH HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config \
  XDG_CACHE_HOME=$work/cache XDG_STATE_HOME=$work/state QUORVEL_BUILD_DIR=$build
# The person's own Quorvel serves its local address openly on 13579; the demo must not take that up.
mine=$work/config/com.orvantide.quorvel/defaults.json
mkdir -p "$(dirname "$mine")"
echo '{"connections.localAddress": true, "connections.auth": "open"}' > "$mine"
cp "$mine" "$work/mine.json"
# The person's own variables, exported in the shell that runs the demo and the lines it prints: a grants
# file with Weather alone switched on, a sessions file in a folder of theirs, their port and a wait their
# bridges would refuse. Were any taken, calendar_today would be refused, the file made, or the bridge line
# refused.
persons_grants=$work/home/.config/quorvel-grants.json
persons_sessions=$work/home/.local/share/quorvel-sessions.json
mkdir -p "$(dirname "$persons_grants")" "$(dirname "$persons_sessions")"
echo '["weather"]' > "$persons_grants"
export QUORVEL_GRANTS_FILE=$persons_grants QUORVEL_SESSIONS_FILE=$persons_sessions QUORVEL_HTTP_PORT=13579 \
  QUORVEL_BRIDGE_WAIT=20s QUORVEL_ASSISTANT_HOME=$work/home
persons_files_untouched() {
  [ -e "$persons_sessions" ] && fail "$1: the person's sessions file was written"
  [ "$(cat "$persons_grants")" = '["weather"]' ] || fail "$1: the person's grants file changed"
  grep -h -e 'apps=weather' -e 'sessions snapshot' -e 'quorvel-grants.json' "$work"/*.err \
    "$build/demo-data/Quorvel/Quorvel.log" 2>/dev/null && fail "$1: the demo took the person's variables"
  return 0
}

# The lines after `heading` up to the next empty line, with their indentation removed.
block() { awk -v heading="$2" 'found && /^$/ {exit} found {sub(/^    /, ""); print} index($0, heading) {found=1}' "$1"; }

start_demo() {
  local name=$1; shift
  bash "$source_dir/scripts/run" "$@" > "$work/$name.out" 2> "$work/$name.err" &
  pids+=($!)
  wait_for "$work/$name.out" "Quorvel is serving" "$!" || fail "$name: no \"Quorvel is serving\""
  # The log line comes first: it printed that it serves only once Quorvel did (in one piece).
  grep -q 'headless: serving MCP' "$work/$name.err" || fail "$name: it said it serves before Quorvel did"
}
# Ctrl-C in a terminal reaches the script as SIGINT; a script started in the background ignores SIGINT, so
# the test sends SIGTERM, which it handles the same way.
stop_demo() {
  local pid=$1
  kill -TERM "$pid"
  local status=0
  wait "$pid" || status=$?
  [ -e "$socket" ] && fail "the socket is still there after Ctrl-C"
  return 0
}

# Both scripts answer --help with their usage and do nothing else; a relative socket is refused before any
# work, as both programs refuse it.
for script in run test; do
  status=0
  timeout 60 bash "$source_dir/scripts/$script" --help > "$work/help.out" 2> "$work/help.err" || status=$?
  [ "$status" -eq 0 ] || fail "$script --help ended with $status"
  grep -q "^usage: bash scripts/$script" "$work/help.out" || fail "$script --help printed no usage"
  [ -s "$work/help.err" ] && fail "$script --help wrote to standard error"
done
status=0
QUORVEL_SOCKET=$relative_socket timeout 60 bash "$source_dir/scripts/run" > "$work/relative.out" \
  2> "$work/relative.err" || status=$?
[ "$status" -eq 2 ] || fail "a relative QUORVEL_SOCKET ended with $status"
grep -qF "QUORVEL_SOCKET must be an absolute path, and \"$relative_socket\" is not one" "$work/relative.err" ||
  fail "a relative QUORVEL_SOCKET was not refused"
compgen -G "$source_dir/$relative_socket*" > /dev/null && fail "a relative QUORVEL_SOCKET left files in the checkout"
[ -f "$work/cmake-calls" ] && fail "--help or a refused socket still built"

# Two runs started at once, ten times over: one serves the demo, on its own settings, and the other says
# which one serves, every time (never a copy that does not exist).
for round in $(seq 1 10); do
  bash "$source_dir/scripts/run" > "$work/first.out" 2> "$work/first.err" &
  first=$!
  bash "$source_dir/scripts/run" > "$work/other.out" 2> "$work/other.err" &
  other=$!
  pids+=("$first" "$other")
  loser=
  for _ in $(seq 1 600); do
    if ! kill -0 "$first" 2>/dev/null; then loser=first winner=other; break; fi
    if ! kill -0 "$other" 2>/dev/null; then loser=other winner=first; break; fi
    sleep 0.1
  done
  [ -n "$loser" ] || fail "round $round: two runs started at once both still run"
  wait_for "$work/$winner.out" "Quorvel is serving" "${!winner}" || fail "round $round: of two runs at once, none serves"
  status=0
  wait "${!loser}" || status=$?
  [ "$status" -eq 1 ] || fail "round $round: the run that lost ended with $status"
  owner=$(tr -cd '0-9' < "$socket.lock")
  grep -qF "Another Quorvel (process $owner) already serves $socket." "$work/$loser.err" ||
    fail "round $round: the run that lost did not name the one that serves"
  grep -qF "Stop it with: kill $owner" "$work/$loser.err" ||
    fail "round $round: the run that lost did not say how to stop it"
  grep -q 'process unknown' "$work/$loser.err" && fail "round $round: the run that lost named no process"
  grep -q 'serving MCP over HTTP' "$work/$winner.err" && fail "the demo took up the person's local address"
  grep -qxF "    $build/demo-config/socket/com.orvantide.quorvel/defaults.json" "$work/$winner.out" ||
    fail "the banner does not name the demo's settings"
  grep -qF "It serves no local address" "$work/$winner.out" || fail "the banner does not say it serves no address"
  stop_demo "${!winner}"
done

# Open mode: the exchange works as printed.
start_demo open --http=open
grep -q "as process $(tr -cd '0-9' < "$socket.lock")\." "$work/open.out" || fail "open: the process id"
grep -q 'What an assistant writes is kept in' "$work/open.out" || fail "open: the note on what is kept"
[ -f "$work/cmake-calls" ] && grep -q -- ' -S ' "$work/cmake-calls" && fail "it configured a configured build"
exchange=$(block "$work/open.out" "and call a tool in that session:")
answer=$(bash -c "$exchange") || fail "open: the curl exchange failed: $exchange"
echo "$answer" | grep -q '"result"' || fail "open: the curl exchange answered $answer"
echo "$answer" | grep -q 'Design review' || fail "open: calendar_today gave $answer"
stop_demo "${pids[-1]}"

# Token mode: the exchange, the entry and the bridge line, and a second run while it serves.
start_demo token --http
exchange=$(block "$work/token.out" "and call a tool in that session:")
answer=$(bash -c "$exchange") || fail "token: the curl exchange failed"
echo "$answer" | grep -q 'Design review' || fail "token: calendar_today gave $answer"
bridge_line=$(block "$work/token.out" "Try it by hand from another terminal:")
answer=$(bash -c "$bridge_line") || fail "the printed bridge line failed"
echo "$answer" | grep -q '"id":2' || fail "the printed bridge line answered $answer"
echo "$answer" | grep -q 'Design review' || fail "the printed bridge line answered $answer"
persons_files_untouched "the demo and its bridge line"

owner=$(tr -cd '0-9' < "$socket.lock")
status=0
bash "$source_dir/scripts/run" > "$work/second.out" 2> "$work/second.err" || status=$?
[ "$status" -eq 1 ] || fail "a second run ended with $status"
grep -qF "Another Quorvel (process $owner) already serves $socket." "$work/second.err" || fail "second: no owner"
grep -qF "kill $owner" "$work/second.err" || fail "second: no way to stop it"
grep -q 'Quorvel is serving' "$work/second.out" && fail "second: it said it serves"

entry=$(awk '/^    {$/ {found=1} found {print} found && /^    }$/ {exit}' "$work/token.out")
stop_demo "${pids[-1]}"

# The entry's env brings back the same demo when the bridge has to start Quorvel itself.
env_args=$(python3 -c '
import json, shlex, sys
server = json.loads(sys.stdin.read())["mcpServers"]["quorvel"]
print(shlex.quote(server["command"]), " ".join(shlex.quote(k + "=" + v) for k, v in server["env"].items()))
' <<< "$entry") || fail "the printed entry is not JSON: $entry"
for name in QUORVEL_SOCKET QUORVEL_HEADLESS QUORVEL_ADAPTERS QUORVEL_FIXTURES QUORVEL_FAKE_NOW; do
  echo "$env_args" | grep -q "$name=" || fail "the entry's env lacks $name"
done
for setting in "XDG_CONFIG_HOME=$build/demo-config/token" "XDG_DATA_HOME=$build/demo-data"; do
  echo "$env_args" | grep -qF "$setting" || fail "the entry's env lacks $setting"
done
read -r command_path env_list <<< "$env_args"
answer=$(printf '%s\n' '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"t","version":"1"}}}' \
  '{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"calendar_today","arguments":{}}}' \
  | eval "env -i HOME=$HOME $env_list $command_path") || fail "the bridge from the entry failed"
echo "$answer" | grep -q 'Design review' || fail "the relaunched Quorvel is not the demo: $answer"
[ -f "$build/demo-data/Quorvel/Quorvel.log" ] || fail "the relaunched Quorvel did not log in the demo's folder"

stop_relaunched() {
  kill -TERM "$(tr -cd '0-9' < "$socket.lock")"
  for _ in $(seq 1 100); do flock -n "$socket.lock" true && break; sleep 0.1; done
}

# The printed bridge line, used by hand once the demo has stopped, brings back the same demo too: never a
# Quorvel on the person's own settings (which serve their local address).
stop_relaunched
rm -f "$build/demo-data/Quorvel/Quorvel.log"
answer=$(bash -c "$bridge_line") || fail "the printed bridge line failed once the demo had stopped"
echo "$answer" | grep -q 'Design review' || fail "the bridge line started another Quorvel than the demo: $answer"
grep -q 'headless: serving MCP' "$build/demo-data/Quorvel/Quorvel.log" ||
  fail "the Quorvel the bridge line started did not log in the demo's folder"
grep 'serving MCP over HTTP' "$build/demo-data/Quorvel/Quorvel.log" | grep -q 13579 &&
  fail "the Quorvel the bridge line started took up the person's local address"
persons_files_untouched "the bridge line once the demo had stopped"

# A start that fails never says that it serves.
stop_relaunched
status=0
QUORVEL_FIXTURES=$work/nowhere bash "$source_dir/scripts/run" > "$work/broken.out" 2> "$work/broken.err" || status=$?
[ "$status" -eq 1 ] || fail "a failing start ended with $status"
grep -q 'Quorvel is serving' "$work/broken.out" && fail "a failing start said it serves"
grep -q 'Quorvel did not start' "$work/broken.err" || fail "a failing start did not say so"
[ -e "$work/data" ] && fail "the demo wrote into the person's data folder: $(find "$work/data")"
cmp -s "$mine" "$work/mine.json" || fail "the demo changed the person's settings"
echo "scripts/run: every printed line checked"
