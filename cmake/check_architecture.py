#!/usr/bin/env python3
"""Fails when docs/ARCHITECTURE.md and the tree's folders disagree.

Usage: check_architecture.py <repository root> [stamp [depfile]]

The map's "## Folders" table has one row per folder, `| `path` | what it holds |`, path from the
repository root. A source folder of our own (one that directly holds code, scripts or build
files) with no row fails, and so does a row naming a folder that does not exist; each is printed
with its name. Third-party sources, installed npm packages, build folders, hidden folders and
test data are not ours to map. With a stamp the check writes it when all is well; with a depfile
it also lists every folder it walked, so a folder made later runs the check again.
"""
import os
import re
import sys

DOC = os.path.join("docs", "ARCHITECTURE.md")
SOURCE_SUFFIXES = (".cpp", ".h", ".hpp", ".c", ".inc", ".js", ".mjs", ".cjs", ".ts", ".py", ".sh",
                   ".cmake", ".css", ".html")
SKIPPED = {"third_party", "node_modules", "testdata", "__pycache__"}
ROW = re.compile(r"^\|\s*`([^`]+)`\s*\|")


def skipped(parent_rel, name):
    if name.startswith(".") or name in SKIPPED:
        return True
    return parent_rel == "." and name.startswith("build")  # build/, build-asan/, ...


def is_source(folder, name):
    if name.endswith(SOURCE_SUFFIXES) or name == "CMakeLists.txt":
        return True
    path = os.path.join(folder, name)
    return "." not in name and os.path.isfile(path) and os.access(path, os.X_OK)  # scripts/run


def walk(root):
    """Answers the source folders (relative paths) and every folder walked (absolute)."""
    sources, walked = [], []
    for folder, dirs, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        dirs[:] = sorted(d for d in dirs if not skipped(rel, d))
        walked.append(folder)
        if rel != "." and any(is_source(folder, f) for f in files):
            sources.append(rel.replace(os.sep, "/"))
    return sources, walked


def mapped_folders(doc_path):
    rows, in_table = {}, False
    with open(doc_path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if line.startswith("## "):
                in_table = line.strip() == "## Folders"
                continue
            m = ROW.match(line) if in_table else None
            if m and m.group(1) != "folder":
                rows.setdefault(m.group(1).rstrip("/"), number)
    return rows


def main():
    root = os.path.abspath(sys.argv[1])
    doc = os.path.join(root, DOC)
    sources, walked = walk(root)
    rows = mapped_folders(doc)
    problems = []
    for folder in sources:
        if folder not in rows:
            problems.append(f"{doc}: the folder {folder} has no row in the Folders table")
    for folder, number in sorted(rows.items(), key=lambda r: r[1]):
        if not os.path.isdir(os.path.join(root, folder)):
            problems.append(f"{doc}:{number}: the row names {folder}, which does not exist")
    if len(sys.argv) > 3:
        with open(sys.argv[3], "w") as f:
            deps = [doc, os.path.abspath(__file__)] + walked
            f.write(sys.argv[2] + ": " + " ".join(p.replace(" ", "\\ ") for p in deps) + "\n")
    if problems:
        print("\n".join(problems), file=sys.stderr)
        print("Each source folder of our own has one short row in docs/ARCHITECTURE.md's Folders table.",
              file=sys.stderr)
        return 1
    if len(sys.argv) > 2:
        with open(sys.argv[2], "w") as f:
            f.write("ok\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
