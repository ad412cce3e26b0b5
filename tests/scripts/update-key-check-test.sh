#!/usr/bin/env bash
# cmake/UpdateKeyCheck.cmake lets through the Base64 of a 32-byte key, the placeholder and nothing at all, and
# stops on any other value with a message that names it and says what a key looks like: run on its own, and
# included by a project being configured.
#   update-key-check-test.sh <source folder>
set -euo pipefail
source_dir=$1
module=$source_dir/cmake/UpdateKeyCheck.cmake
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# A key as `base64` writes 32 bytes, its last full character carrying two bits past the last byte.
good=$(printf 'quorvel update feed key, 32 byte' | base64)
[ ${#good} -eq 44 ] || { echo "FAILED: the test's own key is ${#good} characters" >&2; exit 1; }

# check <case> <key> <expected status>
check() {
  local name=$1 key=$2 expected=$3 status=0
  cmake "-DQUORVEL_UPDATE_PUBLIC_KEY=$key" -P "$module" > "$work/out" 2>&1 || status=$?
  if [ "$status" -ne "$expected" ]; then
    echo "FAILED $name: status $status, expected $expected" >&2
    cat "$work/out" >&2
    failed=1
    return
  fi
  if [ "$expected" -ne 0 ]; then
    tr -s ' \n' ' ' < "$work/out" > "$work/flat"
    for text in "QUORVEL_UPDATE_PUBLIC_KEY is not a key: \"$key\"" "32-byte Ed25519 public key" \
      "44 characters" "-UQUORVEL_UPDATE_PUBLIC_KEY"; do
      grep -qF -- "$text" "$work/flat" || { echo "FAILED $name: the message lacks: $text" >&2; cat "$work/out" >&2; failed=1; }
    done
  fi
}

check "a key" "$good" 0
check "the placeholder" "REPLACE-WITH-BASE64-ED25519-PUBKEY" 0
check "no key" "" 0
check "a word" "not-a-key" 1
check "the key without its padding" "${good%=}" 1
check "31 bytes" "$(printf '%31s' | base64)" 1
check "33 bytes" "$(printf '%33s' | base64)" 1
check "bits past the last byte" "${good:0:42}B=" 1
check "the URL alphabet" "$(printf '%s' "$good" | tr '+/' '-_' | sed 's/^./-/')" 1
check "a space inside" "${good:0:20} ${good:21}" 1
check "a quote inside" "${good:0:20}\"${good:21}" 1

# A project that includes the check stops configuring on a value that is not a key.
mkdir -p "$work/project"
cat > "$work/project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(KeyCheck NONE)
include("$module")
set(QUORVEL_UPDATE_PUBLIC_KEY "\${QUORVEL_UPDATE_KEY_PLACEHOLDER}" CACHE STRING "key")
quorvel_check_update_key("\${QUORVEL_UPDATE_PUBLIC_KEY}")
CMAKE
for key in "$good" "not-a-key"; do
  status=0
  cmake -S "$work/project" -B "$work/build-$key" "-DQUORVEL_UPDATE_PUBLIC_KEY=$key" > "$work/out" 2>&1 || status=$?
  expected=$([ "$key" = "$good" ] && echo 0 || echo 1)
  [ "$status" -eq "$expected" ] || { echo "FAILED configure with $key: status $status" >&2; cat "$work/out" >&2; failed=1; }
done
status=0
cmake -S "$work/project" -B "$work/build-default" > "$work/out" 2>&1 || status=$?
[ "$status" -eq 0 ] || { echo "FAILED configure without a key: status $status" >&2; cat "$work/out" >&2; failed=1; }

[ "$failed" -eq 0 ] && echo "update key check: keys pass, everything else is refused with what a key looks like"
exit "$failed"
