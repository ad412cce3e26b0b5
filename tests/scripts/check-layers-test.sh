#!/usr/bin/env bash
# scripts/check-layers passes the repository as it stands, and fails, naming the fault, on a copy of the
# repository or on a small tree with one fault planted: a back arrow between folders or between libraries (and
# the cycle it closes), an include our tables do not allow, a folder without a row, a row without a folder,
# tables that allow an arrow upwards, an include by a relative path, a file outside every folder, a table row
# that goes on past its line and a cell too long to read.
#   check-layers-test.sh <source folder>
set -euo pipefail
source_dir=$1
checker=$source_dir/scripts/check-layers
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# check <case> <tree> <expected status> <text the report must hold>...
check() {
  local name=$1 tree=$2 expected=$3
  shift 3
  local status=0
  bash "$checker" --root "$tree" > "$work/out" 2>&1 || status=$?
  if [ "$status" -ne "$expected" ]; then
    echo "FAILED $name: status $status, expected $expected" >&2
    cat "$work/out" >&2
    failed=1
    return
  fi
  for text in "$@"; do
    if ! grep -qF -- "$text" "$work/out"; then
      echo "FAILED $name: the report lacks: $text" >&2
      cat "$work/out" >&2
      failed=1
    fi
  done
}

# A library Low with the folders Base and Top (Top → Base), and a library High above it.
small_tree() {
  local tree=$1
  mkdir -p "$tree/Low/Base" "$tree/Low/Top" "$tree/High"
  cat > "$tree/ARCHITECTURE.md" <<'EOF'
# Map

## Layering

| library | may include |
|---|---|
| `Low` | — |
| `High` | `Low` |

| folder of `Low` | may include |
|---|---|
| `Base` | — |
| `Top` | `Base` |

## Folders
EOF
  printf '#pragma once\n' > "$tree/Low/Base/Base.h"
  printf '#include "Low/Base/Base.h"\n' > "$tree/Low/Base/Base.cpp"
  printf '#pragma once\n#include "Low/Base/Base.h"\n#include <vector>\n' > "$tree/Low/Top/Top.h"
  printf '#include "Low/Top/Top.h"\n' > "$tree/Low/Top/Top.cpp"
  printf '#pragma once\n' > "$tree/High/Main.h"
  printf '#include "High/Main.h"\n#include "Low/Top/Top.h"\n' > "$tree/High/main.cpp"
}

# plant <case> <shell command run in a fresh small tree>
plant() {
  local tree=$work/$1
  small_tree "$tree"
  (cd "$tree" && eval "$2")
  echo "$tree"
}

check "a clean small tree" "$(plant clean true)" 0 "every include of 2 folders in 2 libraries points down"

check "a back arrow between folders" \
  "$(plant folders 'printf "\n#include \"Low/Top/Top.h\"\n" >> Low/Base/Base.cpp')" 1 \
  "Low/Base → Low/Top is not in ARCHITECTURE.md's tables: Low/Base/Base.cpp:3 includes Low/Top/Top.h" \
  "cycle Low/Base → Low/Top → Low/Base"

check "a back arrow written with angle brackets" \
  "$(plant angle 'printf "#include <Low/Top/Top.h>\n" >> Low/Base/Base.h')" 1 \
  "Low/Base → Low/Top is not in ARCHITECTURE.md's tables: Low/Base/Base.h:2 includes Low/Top/Top.h"

check "a back arrow between libraries" \
  "$(plant libraries 'printf "#include \"High/Main.h\"\n" >> Low/Top/Top.cpp')" 1 \
  "Low/Top → High is not in ARCHITECTURE.md's tables: Low/Top/Top.cpp:2 includes High/Main.h" \
  "cycle Low → High → Low"

check "a folder without a row" \
  "$(plant unlisted 'mkdir Low/Extra && printf "#pragma once\n" > Low/Extra/Extra.h')" 1 \
  "Low/Extra has no row in the folder table of \`Low\`"

check "a row without a folder" \
  "$(plant gone 'sed -i "s/^| \`Top\` | \`Base\` |$/&\n| \`Gone\` | — |/" ARCHITECTURE.md')" 1 \
  "the folder table of \`Low\` names \`Gone\`, which holds no C++ file"

check "tables that allow an arrow upwards" \
  "$(plant upwards 'sed -i "s/^| \`Base\` | — |$/| \`Base\` | \`Top\` |/" ARCHITECTURE.md')" 1 \
  "the folder table of \`Low\`: \`Base\` may include \`Top\`, which is listed below it"

check "an include by a path relative to the file" \
  "$(plant relative 'printf "#include \"Top.h\"\n" >> Low/Top/Top.cpp')" 1 \
  "Low/Top/Top.cpp:2 includes Top.h: write the path from the repository's root"

check "a file outside every folder of a library with folders" \
  "$(plant loose 'printf "#pragma once\n" > Low/Loose.h')" 1 \
  "Low/Loose.h sits at the top of \`Low\`, outside every folder of its table"

# table_rows <row or line>...: a table of two columns after the tree's map, run in the tree.
table_rows() {
  printf '\n| folder | what lives there |\n|---|---|\n' >> ARCHITECTURE.md
  printf '%s\n' "$@" >> ARCHITECTURE.md
}
long_cell=$(printf '%01001d' 0)

check "a table row that goes on past its line" \
  "$(plant broken 'table_rows "| \`Low/\` | one part" "and the rest |"')" 1 \
  "ARCHITECTURE.md:19: a table row goes on past its line"

check "a cell over a thousand characters" "$(plant long 'table_rows "| \`Low/\` | $long_cell |"')" 1 \
  "ARCHITECTURE.md:19: a cell of 1,001 characters, more than 1,000: split it into rows"

check "a cell of a thousand characters with a pipe in its code" \
  "$(plant longest 'table_rows "| \`Low/\` | \`a|b\` ${long_cell:7} |"')" 0 \
  "every include of 2 folders in 2 libraries points down"

check "no layering section" "$(plant nosection 'sed -i "s/^## Layering$/## Layers/" ARCHITECTURE.md')" 1 \
  'ARCHITECTURE.md has no "## Layering" section'

check "the repository" "$source_dir" 0 "points down ARCHITECTURE.md's tables"

# One copy of the repository's product folders; each case below plants one include in it, and the next case
# starts from the original file again.
copy=$work/repository
mkdir -p "$copy"
cp "$source_dir/ARCHITECTURE.md" "$copy/"
for library in QuorvelCore MCP Platform QuorvelApp QuorvelDesktop QuorvelPipe Quorvel; do
  cp -r "$source_dir/$library" "$copy/"
done
planted=
# plant_in_copy <file> <header it includes>
plant_in_copy() {
  [ -z "$planted" ] || cp "$source_dir/$planted" "$copy/$planted"
  planted=$1
  printf '\n#include "%s"\n' "$2" >> "$copy/$1"
}

plant_in_copy QuorvelDesktop/StatusPanel/StatusPanelModel.cpp QuorvelDesktop/Shell/DesktopShell.h
check "the status panel's model reaching back into the desktop shell" "$copy" 1 \
  "QuorvelDesktop/StatusPanel → QuorvelDesktop/Shell is not in ARCHITECTURE.md's tables" \
  "cycle QuorvelDesktop/StatusPanel → QuorvelDesktop/Shell → QuorvelDesktop/StatusPanel"

plant_in_copy QuorvelCore/Access/AccessKey.cpp QuorvelCore/Assistants/AssistantSetup.h
check "an access key reaching the assistants' setup" "$copy" 1 \
  "cycle QuorvelCore/Access → QuorvelCore/Assistants → QuorvelCore/Access"

plant_in_copy QuorvelApp/Socket/SocketServer.cpp QuorvelApp/Stack/ServerStack.h
check "the socket server reaching back into the stack that owns it" "$copy" 1 \
  "QuorvelApp/Socket → QuorvelApp/Stack is not in ARCHITECTURE.md's tables" \
  "cycle QuorvelApp/Socket → QuorvelApp/Stack → QuorvelApp/Socket"

plant_in_copy QuorvelCore/Support/Logger.cpp QuorvelApp/Server/QuorvelMCPServer.h
check "the core reaching the application" "$copy" 1 \
  "QuorvelCore/Support → QuorvelApp/Server is not in ARCHITECTURE.md's tables" "cycle QuorvelCore → QuorvelApp → QuorvelCore"

exit "$failed"
