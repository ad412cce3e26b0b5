#!/usr/bin/env bash
# scripts/compile-alone compiles each file it is given alone: a header that uses what it does not include, or a
# source file that does, is named and fails the check; the same files with their includes pass it. The flags
# come from a compile command of the folder it is pointed at, here one written by hand.
#   compile-alone-test.sh <source folder>
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; cat "$work/out" >&2 || true; exit 1; }

mkdir -p "$work/alone" "$work/tree"
printf 'int placeholder();\n' > "$work/tree/placeholder.cpp"
cat > "$work/alone/compile_commands.json" <<JSON
[{"directory": "$work/tree", "file": "$work/tree/placeholder.cpp",
  "command": "g++ -std=c++20 -o placeholder.o -c $work/tree/placeholder.cpp"}]
JSON
printf '#pragma once\ninline std::string named() { return "a"; }\n' > "$work/tree/Missing.h"
printf '#pragma once\n#include <string>\ninline std::string named() { return "a"; }\n' > "$work/tree/Whole.h"
printf 'std::vector<int> numbers() { return {1}; }\n' > "$work/tree/Missing.cpp"
printf '#include <vector>\nstd::vector<int> numbers() { return {1}; }\n' > "$work/tree/Whole.cpp"

run() {
  status=0
  (cd "$source_dir" && QUORVEL_ALONE_DIR="$work/alone" bash scripts/compile-alone "$@") > "$work/out" 2>&1 || status=$?
}
run "$work/tree/Whole.h" "$work/tree/Whole.cpp"
[ "$status" -eq 0 ] || fail "files with their includes were refused"
grep -q "Whole.h compiles alone" "$work/out" || fail "the header was not said to compile"
for missing in Missing.h Missing.cpp; do
  run "$work/tree/Whole.h" "$work/tree/$missing"
  [ "$status" -eq 1 ] || fail "$missing, which lacks an include, passed"
  grep -q "$missing does not compile alone" "$work/out" || fail "$missing was not named"
done
echo "compile-alone: files lacking an include are named, whole ones pass"
