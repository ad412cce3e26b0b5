#!/usr/bin/env bash
# Every script of scripts/ answers --help (and -h) with its usage on standard output and status 0, doing
# nothing else, and refuses an argument it does not know by naming it, also doing nothing: no package
# installed, nothing built or linted, no folder written.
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

# Each script of the folder, started as the README starts them: a Python file by its ".py" name with python3,
# every other one with bash; its usage line begins with that same command.
scripts=()
for path in "$source_dir"/scripts/*; do
  [ -f "$path" ] || continue
  name=${path##*/}
  case "$name" in
    *.py) runner=python3 ;;
    *) runner=bash ;;
  esac
  scripts+=("$runner $path|usage: $runner scripts/$name")
done
[ "${#scripts[@]}" -gt 0 ] || fail "no script in $source_dir/scripts"
for entry in "${scripts[@]}"; do
  command=${entry%%|*}
  usage=${entry#*|}
  for help in --help -h; do
    status=0
    (cd "$work/cwd" && timeout 240 $command "$help") > "$work/out" 2> "$work/err" || status=$?
    [ "$status" -eq 0 ] || fail "$command $help ended with $status"
    head -n 1 "$work/out" | grep -qF -- "$usage" || fail "$command $help printed no usage"
    [ -s "$work/err" ] && fail "$command $help wrote to standard error"
  done
  for unknown in --frobnicate extra-word; do
    # A folder to write into is the fixtures script's one argument.
    [[ "$command" == *make-demo-fixtures.py && "$unknown" == extra-word ]] && set -- "$work/cwd/out" "$unknown" ||
      set -- "$unknown"
    status=0
    (cd "$work/cwd" && timeout 240 $command "$@") > "$work/out" 2> "$work/err" || status=$?
    [ "$status" -ne 0 ] || fail "$command $* ended with 0"
    grep -qF -- "$unknown" "$work/err" || fail "$command $* did not name \"$unknown\""
  done
  [ -e "$work/ran" ] && fail "$command ran $(cat "$work/ran") for --help or an unknown argument"
  [ -n "$(ls -A "$work/cwd")" ] && fail "$command wrote $(ls -A "$work/cwd") for --help or an unknown argument"
  [ -n "$(ls -A "$work/build")" ] && fail "$command wrote into the build folder"
done
echo "scripts: every one answers --help and names an unknown argument"
