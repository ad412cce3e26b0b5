"""Compiles each given file alone with its target's flags: a source as it is, a header through a file that
includes only it. Prints one line a file; exits 1 when one does not compile."""

import json
import os
import shlex
import subprocess
import sys
import tempfile


def flags_of(entry):
    """The compiler and its flags of a compile command, without its input, output and dependency files."""
    words = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    kept, skip = [], False
    for word in words:
        if skip:
            skip = False
            continue
        if word in ("-o", "-MF", "-MT", "-MQ", "-c"):
            skip = word != "-c"
            continue
        if word in ("-MD", "-MMD") or word == entry["file"]:
            continue
        kept.append(word)
    if kept and kept[0].endswith("ccache"):
        kept = kept[1:]
    return kept


def main():
    commands_file, root, files = sys.argv[1], sys.argv[2], sys.argv[3:]
    with open(commands_file) as stream:
        commands = json.load(stream)
    by_file = {os.path.realpath(entry["file"]): entry for entry in commands}
    # A file of no target compiles with the flags of the project's largest library.
    fallback = next((entry for entry in commands if "/QuorvelApp/" in entry["file"]), commands[0])
    failed = 0
    for name in files:
        path = os.path.realpath(name)
        if path.endswith(".cpp"):
            entry = by_file.get(path, fallback)
            source = path
            scratch = None
        else:
            # A header takes the flags of a source beside it, else the fallback's.
            folder = os.path.dirname(path)
            entry = next((e for f, e in by_file.items() if os.path.dirname(f) == folder), fallback)
            scratch = tempfile.NamedTemporaryFile("w", suffix=".cpp", delete=False)
            scratch.write('#include "%s"\n' % path)
            scratch.close()
            source = scratch.name
        command = flags_of(entry) + ["-I", root, "-fsyntax-only", source]
        result = subprocess.run(command, cwd=entry.get("directory", root), capture_output=True, text=True)
        if scratch:
            os.unlink(scratch.name)
        if result.returncode == 0:
            print("compile-alone: %s compiles alone" % name)
        else:
            failed += 1
            print("compile-alone: %s does not compile alone:\n%s" % (name, result.stderr.strip()), file=sys.stderr)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
