#!/usr/bin/env bash
# The README's windowed demo, run as printed from a checkout under a virtual X server, keeps apart from the
# person's own Quorvel: it serves on a socket in the demo's own folders, whatever socket QUORVEL_SOCKET names,
# and its first run sets an assistant up in the demo's own assistants' home, leaving the person's settings, data,
# cache, home folder and assistants' entries as they were.
#   readme-window-demo-test.sh <source folder> <folder of the built Quorvel and quorvel-mcp>
set -euo pipefail
source_dir=$1
bin_dir=$2
work=$(mktemp -d)
checkout=$work/checkout
socket=$checkout/build/demo-data/window/Quorvel/mcp.sock
runner=
# Every wait below follows an event (a line of the demo's log, a change of a file, a window shown) and gives up
# at one deadline for the whole run, generous enough for a sanitizer build on a busy machine.
deadline=$((SECONDS + 300))
# Ends what xvfb-run started (the X server and the demo, wherever it serves) and waits for xvfb-run.
cleanup() {
  if [ -n "$runner" ]; then
    for child in $(ps -o pid= --ppid "$runner"); do kill -TERM "$child" 2>/dev/null || true; done
    wait "$runner" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*" >&2; for f in "$work"/*.out "$work"/*.err; do [ -f "$f" ] && { echo "--- $f"; cat "$f"; }; done >&2; exit 1; }
# Prints the first line (or, with -o, the first match) of the file $1 that grep finds with the options that
# follow, as the file grows or is replaced; fails once the demo has ended or the deadline has passed first.
await() {
  local file=$1 left=$((deadline - SECONDS)) follow tailer status=0
  shift
  [ "$left" -gt 0 ] || return 1
  exec {follow}< <(exec timeout "$left" tail --pid="$runner" -n +1 -F "$file" 2>/dev/null)
  tailer=$!
  grep -m 1 "$@" <&"$follow" || status=$?
  kill "$tailer" 2>/dev/null || true
  exec {follow}<&-
  return "$status"
}

# A checkout as the README's reader has it after a build: the fixtures, and the programs in build/bin.
mkdir -p "$checkout/build/bin" "$work/home" "$work/config" "$work/data"
ln -s "$source_dir/fixtures" "$checkout/fixtures"
ln -s "$bin_dir/Quorvel" "$checkout/build/bin/Quorvel"
ln -s "$bin_dir/quorvel-mcp" "$checkout/build/bin/quorvel-mcp"

# The block that follows "To try it on the demo data".
block=$(awk '/To try it on the demo data/ {found=1; next} found && /^```sh/ {inside=1; next}
  inside && /^```/ {exit} inside {print}' "$source_dir/README.md")
[ -n "$block" ] || fail "the README has no windowed demo block"

unset QUORVEL_ADAPTERS QUORVEL_FIXTURES QUORVEL_FAKE_NOW QUORVEL_HEADLESS QUORVEL_HTTP_PORT \
  QUORVEL_GRANTS_FILE DISPLAY WAYLAND_DISPLAY
# The person's own Quorvel has finished its first run and serves its local address; the person names its socket
# in QUORVEL_SOCKET, as the README suggests for entries and scripts, and keeps its sessions' snapshot in a file
# of the data folder.
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache \
  XDG_STATE_HOME=$work/state XDG_RUNTIME_DIR=$work/runtime QUORVEL_SOCKET=$work/data/Quorvel/mcp.sock \
  QUORVEL_SESSIONS_FILE=$work/data/sessions.json
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
mine=$work/config/com.orvantide.quorvel/defaults.json
mkdir -p "$(dirname "$mine")"
echo '{"onboarding.completed": true, "connections.localAddress": false}' > "$mine"
cp "$mine" "$work/mine.json"
# The person's assistants, Claude Code and Cursor, reach the person's own Quorvel.
mkdir -p "$work/home/.cursor"
echo '{"mcpServers": {"quorvel": {"command": "/home/ada/.local/bin/quorvel-mcp"}}}' > "$work/home/.claude.json"
echo '{"mcpServers": {"quorvel": {"url": "http://127.0.0.1:13579/mcp"}}}' > "$work/home/.cursor/mcp.json"
cp "$work/home/.claude.json" "$work/claude-before.json"
cp "$work/home/.cursor/mcp.json" "$work/cursor-before.json"
(cd "$work/home" && find . | sort) > "$work/home-before.txt"
# The demo's own settings, as a person leaves them after switching its local address on, its first run still
# to come; and Cursor for it to find, as the README says.
demo_settings=$checkout/build/demo-config/window/com.orvantide.quorvel/defaults.json
mkdir -p "$(dirname "$demo_settings")" "$checkout/build/demo-home/window/.cursor"
echo '{"connections.localAddress": true}' > "$demo_settings"

# The block runs as printed; the display it is given is noted for the keys sent to it.
(cd "$checkout" && exec xvfb-run -a -s "-screen 0 1280x800x24 -noreset" \
  bash -c 'printf "%s\n%s\n" "$DISPLAY" "$XAUTHORITY" > "$0" && exec bash -c "$1"' "$work/x" "$block") \
  > "$work/demo.out" 2> "$work/demo.err" &
runner=$!
await "$work/demo.err" -F "info: listening path=$socket" > /dev/null ||
  fail "the demo never served on $socket (or ended first)"
[ -S "$socket" ] || fail "the demo said it served on $socket, where no socket is"
# It answers from the demo's data on its own socket.
answer=$(printf '%s\n' '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"t","version":"1"}}}' \
  '{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"calendar_today","arguments":{}}}' |
  QUORVEL_SOCKET=$socket timeout $((deadline - SECONDS)) "$bin_dir/quorvel-mcp") ||
  fail "the demo's socket did not answer"
echo "$answer" | grep -q '"id":2' || fail "the demo answered $answer"
# Its local address is on a port of its own, never the 13579 of the person's Quorvel.
door=$(await "$work/demo.err" 'http door \(open\|did not open\)') || fail "the demo never opened its local address"
case $door in
  *"http door open"*) ;;
  *) fail "the demo's local address did not open: $door" ;;
esac
case $door in
  *:13579/*) fail "the demo took the person's port: $door" ;;
esac

# The first run: the welcome, Calendar chosen and allowed, then the assistants found; Space sets the first up.
{ read -r display && read -r xauthority; } < "$work/x"
x() { DISPLAY=$display XAUTHORITY=$xauthority "$@"; }
# Waits until the demo has logged the info line $1.
logged() {
  await "$work/demo.err" -F -- "info: $1" > /dev/null || fail "the demo never logged $1 (or ended first)"
}
# The welcome moves on to the grid by itself, two seconds after it appears: a slow start (a sanitizer build) may
# see it go before its entrance has ended, so the keys start at the grid, once it has settled in its window.
logged 'onboarding settled app="" state=grid'
window=$(x timeout $((deadline - SECONDS)) xdotool search --sync --onlyvisible --name '^Set Up Quorvel$' |
  head -n 1) || true
[ -n "$window" ] || fail "the demo showed no first run"
keys() {
  x xdotool windowfocus --sync "$window"
  x xdotool key --clearmodifiers --delay 60 "$@"
}
keys space Return
logged 'onboarding settled app=calendar state=grant'
keys Return
# The assistants come by themselves after the granted card's pause, and take keys once in sight.
logged 'onboarding settled app="" state=assistants'
keys Tab Tab space
set_up=$(await "$demo_settings" -o '"assistant\.setUp\.[a-z-]*"') ||
  fail "the demo's first run set no assistant up: $(cat "$demo_settings")"

kill -TERM "$(tr -cd '0-9' < "$socket.lock")"
status=0
wait "$runner" || status=$?
runner=
[ -d "$checkout/build/demo-data/window/Quorvel" ] || fail "the demo kept nothing in its own data folder"
# Nothing it starts (Qt, the graphics driver) lacks a folder the demo points it at.
! grep -F "Failed to create" "$work/demo.err" || fail "the demo started without a folder it names"
cmp -s "$mine" "$work/mine.json" || fail "the demo changed the person's settings: $(cat "$mine")"
[ "$(ls -A "$work/config")" = com.orvantide.quorvel ] || fail "the demo wrote into the person's settings folder"
[ -z "$(ls -A "$work/data")" ] || fail "the demo wrote into the person's data folder: $(find "$work/data")"
[ ! -e "$work/cache" ] || [ -z "$(ls -A "$work/cache")" ] ||
  fail "the demo wrote into the person's cache folder: $(find "$work/cache" -maxdepth 3)"
(cd "$work/home" && find . | sort) | cmp -s - "$work/home-before.txt" || fail "the demo wrote into the home folder"
cmp -s "$work/home/.claude.json" "$work/claude-before.json" ||
  fail "the demo replaced the person's Claude Code entry: $(cat "$work/home/.claude.json")"
cmp -s "$work/home/.cursor/mcp.json" "$work/cursor-before.json" ||
  fail "the demo replaced the person's Cursor entry: $(cat "$work/home/.cursor/mcp.json")"
# What it wrote names the demo's own socket, and lies in the demo's own folders.
grep -rqF -- "$socket" "$checkout/build/demo-home" ||
  fail "the demo set $set_up up, but wrote no entry naming its socket into build/demo-home"
echo "README: the windowed demo keeps to its own folders"
