"""Checks that the product's includes follow the layering tables of ARCHITECTURE.md.

Draws the include graph between the libraries and between the folders inside each library, and fails on an
arrow that no row of the tables allows, on a cycle, and on tables that no longer match the folders on disk.
Every table of ARCHITECTURE.md is also held to its form: each row on one line, no cell over 1,000 characters.

    bash scripts/check-layers [--root DIR]

DIR (the repository by default) holds ARCHITECTURE.md and the libraries its tables name. Exit status 0 when
every include points down the tables, 1 with one line a fault on standard error otherwise.
"""

import argparse
import os
import re
import sys
from collections import defaultdict

SECTION = "## Layering"
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
NAME = re.compile(r"`([^`]+)`")
LONGEST_CELL = 1000


class Tables:
    """The allowed arrows: `libraries` maps a library to the libraries it may include, `folders` maps a
    library to {folder: folders of the same library it may include}. Rows keep their order."""

    def __init__(self):
        self.libraries = {}
        self.folders = {}
        self.faults = []


def parse_tables(text):
    tables = Tables()
    lines = text.splitlines()
    try:
        start = next(i for i, line in enumerate(lines) if line.strip() == SECTION)
    except StopIteration:
        tables.faults.append(f'ARCHITECTURE.md has no "{SECTION}" section')
        return tables
    current = None
    for number, line in enumerate(lines[start + 1 :], start + 2):
        if line.startswith("## "):
            break
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")] if line.startswith("|") else []
        if len(cells) != 2:
            current = None if not cells else current
            continue
        head, body = cells
        if set(head) <= set("-: ") and set(body) <= set("-: "):
            continue
        if head == "library":
            current = tables.libraries
            continue
        header = re.fullmatch(r"folder of `([^`]+)`", head)
        if header:
            current = tables.folders.setdefault(header.group(1), {})
            continue
        if current is None:
            continue
        sources = NAME.findall(head)
        targets = NAME.findall(body)
        if not sources:
            tables.faults.append(f"ARCHITECTURE.md:{number}: a row names no library or folder")
        for source in sources:
            if source in current:
                tables.faults.append(f"ARCHITECTURE.md:{number}: `{source}` has a second row")
            current[source] = list(targets)
    if not tables.libraries:
        tables.faults.append(f'ARCHITECTURE.md: the "{SECTION}" section has no table of libraries')
    return tables


def table_cells(line):
    """The cells of a table row, split at the pipes outside code spans."""
    cells, cell, in_code = [], [], False
    for character in line.strip().strip("|"):
        if character == "`":
            in_code = not in_code
        if character == "|" and not in_code:
            cells.append("".join(cell).strip())
            cell = []
        else:
            cell.append(character)
    cells.append("".join(cell).strip())
    return cells


def check_table_form(text):
    """The faults of form of every table in `text`: a row that goes on past its line, a cell too long to read."""
    faults = []
    for number, line in enumerate(text.splitlines(), 1):
        if not line.startswith("|"):
            continue
        if not line.rstrip().endswith("|"):
            faults.append(f"ARCHITECTURE.md:{number}: a table row goes on past its line")
            continue
        for cell in table_cells(line):
            if len(cell) > LONGEST_CELL:
                faults.append(
                    f"ARCHITECTURE.md:{number}: a cell of {len(cell):,} characters, more than {LONGEST_CELL:,}: "
                    f"split it into rows"
                )
    return faults


def check_order(rows, what):
    """Rows go bottom-up: a row may name only what rows above it name, so the table allows no cycle."""
    faults = []
    seen = set()
    for source, targets in rows.items():
        for target in targets:
            if target == source:
                faults.append(f"{what}: `{source}` names itself")
            elif target not in rows:
                faults.append(f"{what}: `{source}` may include `{target}`, which has no row")
            elif target not in seen:
                faults.append(
                    f"{what}: `{source}` may include `{target}`, which is listed below it "
                    f"(rows go bottom-up; this arrow would point back)"
                )
        seen.add(source)
    return faults


class Include:
    def __init__(self, file, line, target):
        self.file = file
        self.line = line
        self.target = target

    def __str__(self):
        return f"{self.file}:{self.line} includes {self.target}"


def scan(root, libraries):
    """The arrows between nodes ("Lib" or "Lib/Folder") with the includes behind them, the folders that hold
    C++ files, each library's top-level files, and includes written by a path relative to the file."""
    arrows = defaultdict(list)
    folders = defaultdict(set)
    top_files = defaultdict(list)
    relative = []
    basenames = set()
    files = []
    for library in libraries:
        base = os.path.join(root, library)
        for directory, subdirectories, names in os.walk(base):
            subdirectories.sort()
            for name in sorted(names):
                if name.endswith(SOURCE_SUFFIXES):
                    path = os.path.relpath(os.path.join(directory, name), root).replace(os.sep, "/")
                    files.append(path)
                    basenames.add(name)
    for path in files:
        parts = path.split("/")
        library = parts[0]
        if len(parts) > 2:
            folders[library].add(parts[1])
            source = f"{library}/{parts[1]}"
        else:
            top_files[library].append(path)
            source = library
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as stream:
            for number, text in enumerate(stream, 1):
                match = INCLUDE.match(text)
                if not match:
                    continue
                quote, target = match.groups()
                pieces = target.split("/")
                if pieces[0] in libraries:
                    node = f"{pieces[0]}/{pieces[1]}" if len(pieces) > 2 else pieces[0]
                    if node != source:
                        arrows[(source, node)].append(Include(path, number, target))
                elif quote == '"' and (
                    os.path.exists(os.path.join(root, os.path.dirname(path), target)) or target in basenames
                ):
                    relative.append(Include(path, number, target))
    return arrows, folders, top_files, relative


def cycles(arrows):
    """The strongly connected components of more than one node, each sorted."""
    graph = defaultdict(set)
    for source, target in arrows:
        graph[source].add(target)
    index, low, stack, on_stack, found = {}, {}, [], set(), []
    counter = [0]

    def visit(node):
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        for successor in sorted(graph[node]):
            if successor not in index:
                visit(successor)
                low[node] = min(low[node], low[successor])
            elif successor in on_stack:
                low[node] = min(low[node], index[successor])
        if low[node] == index[node]:
            component = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                component.append(member)
                if member == node:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    for node in sorted(graph):
        if node not in index:
            visit(node)
    return found


def shortest_cycle(component, arrows, allowed):
    """A shortest cycle inside `component`, through an arrow the tables do not allow when there is one."""
    members = set(component)
    inside = sorted(pair for pair in arrows if pair[0] in members and pair[1] in members)
    back = [pair for pair in inside if pair not in allowed] or inside
    source, target = back[0]
    previous = {target: None}
    queue = [target]
    for node in queue:
        if node == source:
            break
        for a, b in inside:
            if a == node and b not in previous:
                previous[b] = node
                queue.append(b)
    path = [source]
    node = source
    while node != target:
        node = previous[node]
        path.append(node)
    return [source] + path[::-1]


def check(root):
    """Every fault of the tree at `root`, and a summary for a clean tree."""
    architecture = os.path.join(root, "ARCHITECTURE.md")
    try:
        with open(architecture, encoding="utf-8") as stream:
            text = stream.read()
    except OSError as error:
        return [f"cannot read ARCHITECTURE.md: {error.strerror}"], ""
    tables = parse_tables(text)
    faults = list(tables.faults)
    if faults:
        return faults, ""
    faults += check_table_form(text)
    faults += check_order(tables.libraries, "the table of libraries")
    for library, rows in tables.folders.items():
        if library not in tables.libraries:
            faults.append(f"the folder table of `{library}` names a library the table of libraries lacks")
        faults += check_order(rows, f"the folder table of `{library}`")

    libraries = list(tables.libraries)
    for library in libraries:
        if not os.path.isdir(os.path.join(root, library)):
            faults.append(f"`{library}` has a row but no folder")
    arrows, folders, top_files, relative = scan(root, libraries)

    for library in libraries:
        rows = tables.folders.get(library, {})
        if folders[library] and library not in tables.folders:
            faults.append(f"`{library}` has folders but ARCHITECTURE.md has no table \"folder of `{library}`\"")
            continue
        for folder in sorted(folders[library] - set(rows)):
            faults.append(f"{library}/{folder} has no row in the folder table of `{library}`")
        for folder in sorted(set(rows) - folders[library]):
            faults.append(f"the folder table of `{library}` names `{folder}`, which holds no C++ file")
        if folders[library]:
            for path in top_files[library]:
                faults.append(f"{path} sits at the top of `{library}`, outside every folder of its table")
    for include in relative:
        faults.append(f"{include}: write the path from the repository's root")

    allowed = set()
    for library, targets in tables.libraries.items():
        allowed |= {(library, target) for target in targets}
    for library, rows in tables.folders.items():
        for folder, targets in rows.items():
            allowed |= {(f"{library}/{folder}", f"{library}/{target}") for target in targets}

    counted = {}
    for (source, target), includes in sorted(arrows.items()):
        source_library, target_library = source.split("/")[0], target.split("/")[0]
        if source_library == target_library:
            arrow = (source, target)
        else:
            arrow = (source_library, target_library)
        counted[(source, target)] = arrow
        if arrow in allowed:
            continue
        faults.append(f"{source} → {target} is not in ARCHITECTURE.md's tables: {includes[0]}")

    drawn = set(counted.values())
    for component in cycles(drawn):
        faults.append("cycle " + " → ".join(shortest_cycle(component, drawn, allowed)))

    folder_count = sum(len(folders[library]) for library in libraries)
    summary = (
        f"layers: every include of {folder_count} folders in {len(libraries)} libraries points down "
        f"ARCHITECTURE.md's tables"
    )
    return faults, summary


def main():
    parser = argparse.ArgumentParser(prog="bash scripts/check-layers", description=__doc__.splitlines()[0])
    parser.add_argument(
        "--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir)
    )
    arguments = parser.parse_args()
    faults, summary = check(os.path.abspath(arguments.root))
    for fault in faults:
        print(f"layers: {fault}", file=sys.stderr)
    if faults:
        return 1
    print(summary)
    return 0


if __name__ == "__main__":
    sys.exit(main())
