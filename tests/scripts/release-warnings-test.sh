#!/usr/bin/env bash
# The Release build that the README's "Installing" makes compiles the bridge's logic and program without a
# warning, as the Check build does (which stops at any): each of their files is compiled again with its own
# command from the build's compile_commands.json (a unity file's, for a file it includes), its optimisation swapped for the Release flags, and -Werror.
# (Some warnings, such as -Wmaybe-uninitialized, come only from the optimiser's view of the code.)
#   release-warnings-test.sh <source folder> <build folder> <Release flags...>
set -euo pipefail
source_dir=$1
build_dir=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$source_dir" "$build_dir/compile_commands.json" "$work" "$@" <<'PY'
import json, os, shlex, subprocess, sys

source_dir, commands_file, work = sys.argv[1:4]
release_flags = sys.argv[4:]
folders = [os.path.join(source_dir, folder) + os.sep for folder in ("QuorvelCore/Bridge", "QuorvelPipe")]
def ours(path):
    return any(path.startswith(f) for f in folders)

# A unity build compiles several files through one generated file that includes them: each of the bridge's files
# it includes is compiled alone with that file's command.
entries = []
for entry in json.load(open(commands_file)):
    if ours(entry["file"]):
        entries.append(entry)
    elif os.path.basename(entry["file"]).startswith("unity_"):
        for line in open(entry["file"]):
            if line.startswith("#include \"") and ours(line.split('"')[1]):
                source = line.split('"')[1]
                entries.append(dict(entry, file=source, command=entry["command"].replace(entry["file"], source)))
if len(entries) < 10:
    sys.exit(f"FAILED: only {len(entries)} compile commands of the bridge's files in {commands_file}")
failed = 0
for index, entry in enumerate(entries):
    words = shlex.split(entry["command"])
    kept = []
    skip = False
    for word in words:
        if skip:
            skip = False
            continue
        if word == "-o":
            kept += ["-o", os.path.join(work, f"{index}.o")]
            skip = True
        elif word.startswith("-O") or word in ("-Werror", "-g") or word.startswith("-fsanitize"):
            continue
        else:
            kept.append(word)
    # The compiler (after any launcher) comes first; the Release flags go right after it.
    at = next(i for i, w in enumerate(kept) if not w.endswith("ccache")) + 1
    command = kept[:at] + release_flags + ["-Werror"] + kept[at:]
    done = subprocess.run(command, cwd=entry["directory"], capture_output=True, text=True)
    if done.returncode != 0 or done.stderr.strip():
        print(f"FAILED: {entry['file']} warns in the Release build:\n{done.stderr}", file=sys.stderr)
        failed = 1
print(f"{len(entries)} files compiled with {' '.join(release_flags)} -Werror")
sys.exit(failed)
PY
