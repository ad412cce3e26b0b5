#!/usr/bin/env bash
# Every file directly under scripts/, started as the README starts scripts (bash scripts/<name>), answers
# --help (and -h) with its usage on standard output and status 0, doing nothing else, and refuses an argument
# it does not know by naming it, also doing nothing: no package installed, nothing built or linted, no folder
# written. Each start is made without a display and with a display nobody serves, and ends within a limit:
# a script that waits for the display, or for anything else, fails here instead of hanging.
#   scripts-help-test.sh <source folder>
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; for f in "$work"/out "$work"/err; do [ -f "$f" ] && { echo "--- $f"; cat "$f"; }; done >&2; exit 1; }

# Anything that would install, configure, build or lint fails loudly and leaves a mark.
mkdir -p "$work/guard" "$work/cwd" "$work/build"
for tool in apt-get sudo dpkg-query cmake ninja qmllint qmllint6 clang-format; do
  printf '#!/bin/sh\necho "%s ran" >> %s/ran\nexit 99\n' "$tool" "$work" > "$work/guard/$tool"
  chmod +x "$work/guard/$tool"
done
export PATH=$work/guard:$PATH QUORVEL_BUILD_DIR=$work/build HOME=$work/home

# A display number that no X server here holds: a client reaching for it finds nobody.
dead_display=
for number in $(seq 4000 4999); do
  if [ ! -e "/tmp/.X$number-lock" ] && [ ! -e "/tmp/.X11-unix/X$number" ]; then
    dead_display=:$number
    break
  fi
done
[ -n "$dead_display" ] || fail "no free display number to stand for a dead display"

# Runs one start of a script in the empty folder, within the limit; its status in $status (124: it hung).
start() {
  local display=$1
  shift
  status=0
  (
    cd "$work/cwd"
    unset WAYLAND_DISPLAY
    if [ -n "$display" ]; then export DISPLAY=$display; else unset DISPLAY; fi
    exec timeout -k 5 60 bash "$@"
  ) < /dev/null > "$work/out" 2> "$work/err" || status=$?
  [ "$status" -ne 124 ] && [ "$status" -ne 137 ] ||
    fail "bash $* (DISPLAY=${display:-unset}) did not end within 60 seconds"
}

scripts=()
for path in "$source_dir"/scripts/*; do
  [ -f "$path" ] && scripts+=("$path")
done
[ "${#scripts[@]}" -gt 0 ] || fail "no script in $source_dir/scripts"
for path in "${scripts[@]}"; do
  name=${path##*/}
  usage="usage: bash scripts/$name"
  for display in "" "$dead_display"; do
    shown="bash scripts/$name (DISPLAY=${display:-unset})"
    for help in --help -h; do
      start "$display" "$path" "$help"
      [ "$status" -eq 0 ] || fail "$shown $help ended with $status"
      head -n 1 "$work/out" | grep -qF -- "$usage" || fail "$shown $help printed no usage"
      [ -s "$work/err" ] && fail "$shown $help wrote to standard error"
    done
    for unknown in --frobnicate extra-word; do
      # A folder to write into is the fixtures script's one argument.
      [[ "$name" == make-demo-fixtures && "$unknown" == extra-word ]] && set -- "$work/cwd/out" "$unknown" ||
        set -- "$unknown"
      start "$display" "$path" "$@"
      [ "$status" -ne 0 ] || fail "$shown $* ended with 0"
      grep -qF -- "$unknown" "$work/err" || fail "$shown $* did not name \"$unknown\""
    done
    [ -e "$work/ran" ] && fail "$shown ran $(cat "$work/ran") for --help or an unknown argument"
    [ -n "$(ls -A "$work/cwd")" ] && fail "$shown wrote $(ls -A "$work/cwd") for --help or an unknown argument"
    [ -n "$(ls -A "$work/build")" ] && fail "$shown wrote into the build folder"
  done
done
echo "scripts: every one answers --help and names an unknown argument"
