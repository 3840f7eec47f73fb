#!/usr/bin/env python3
"""Fails when docs/ARCHITECTURE.md and the tree disagree.

Usage: check_architecture.py <repository root> [stamp [depfile]]

The map's "## Folders" table has one row per folder, `| `path` | what it holds |`, path from the
repository root. A source folder of our own (one that directly holds code, scripts or build
files) with no row fails, and so does a row naming a folder that does not exist; each is printed
with its name. Third-party sources, installed npm packages, hidden folders and test data are not
ours to map. In a git checkout the files are the ones git tracks (`git ls-files`), so a build folder
of any name is never walked (a new folder counts once it is added); elsewhere (a source
archive) every folder is walked but those named build*.

The map's rule for the heavy headers is checked too: an Asio or Beast include outside the places
listed below fails with its file and line.

With a stamp the check writes it when all is well; with a depfile it also lists every folder it
walked and every C++ file it read, so a folder made later or a changed include runs it again.
"""
import os
import re
import subprocess
import sys

DOC = os.path.join("docs", "ARCHITECTURE.md")
SOURCE_SUFFIXES = (".cpp", ".h", ".hpp", ".c", ".inc", ".js", ".mjs", ".cjs", ".ts", ".py", ".sh",
                   ".cmake", ".css", ".html")
SKIPPED = {"third_party", "node_modules", "testdata", "__pycache__"}
ROW = re.compile(r"^\|\s*`([^`]+)`\s*\|")
HEAVY = re.compile(r"^\s*#\s*include\s*<boost/(asio|beast)\b")

# Asio is the runtime of the service and of the speech sidecar; the desktop uses it only where
# it serves or calls HTTP and for its task pool; core, platform, decisions and client never.
# Beast only where HTTP is served or called. Paths from the repository root; a folder ends in "/".
ASIO_PLACES = (
    "service/",
    "sidecar/src/http_server.cpp",
    "desktop/src/desktop/page_server.cpp",
    "desktop/src/desktop/progress_forwarder.cpp",
    "desktop/src/desktop/runtime.cpp",
)
BEAST_PLACES = (
    "service/src/daemon/server/http_server.cpp",
    "service/src/daemon/server/http_server_test.cpp",
    "service/src/utils/web/loopback_client.cpp",
    "desktop/src/desktop/page_server.cpp",
    "sidecar/src/http_server.cpp",
)


def skipped(parent_rel, name):
    if name.startswith(".") or name in SKIPPED:
        return True
    return parent_rel == "." and name.startswith("build")  # build/, build-asan/, ...


def is_source(folder, name):
    if name.endswith(SOURCE_SUFFIXES) or name == "CMakeLists.txt":
        return True
    path = os.path.join(folder, name)
    return "." not in name and os.path.isfile(path) and os.access(path, os.X_OK)  # scripts/run


def git_files(root):
    """The files git tracks below root (relative paths), or None outside a checkout."""
    try:
        listed = subprocess.run(["git", "-C", root, "ls-files", "-z", "--cached"],
                                capture_output=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return None
    files = []
    for name in listed.decode("utf-8", "surrogateescape").split("\0"):
        parts = name.split("/")
        if name and not any(skipped("." if i == 0 else "/".join(parts[:i]), d) for i, d in enumerate(parts[:-1])):
            if os.path.isfile(os.path.join(root, name)):  # a deleted file stays listed until staged
                files.append(name)
    return files


def git_index(root):
    """The checkout's index file, so adding or removing a file runs the check again."""
    try:
        out = subprocess.run(["git", "-C", root, "rev-parse", "--path-format=absolute", "--git-path", "index"],
                             capture_output=True, check=True, text=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return []
    return [out] if out and os.path.isfile(out) else []


def walk_files(root):
    files = []
    for folder, dirs, names in os.walk(root):
        rel = os.path.relpath(folder, root)
        dirs[:] = sorted(d for d in dirs if not skipped(rel, d))
        files += [os.path.normpath(os.path.join(rel, n)).replace(os.sep, "/") for n in names]
    return files


def walk(root):
    """Answers the source folders (relative paths), every folder walked and every C++ file
    (absolute)."""
    files = git_files(root)
    if files is None:
        files = walk_files(root)
    by_folder = {}
    for name in sorted(files):
        folder, _, base = name.rpartition("/")
        by_folder.setdefault(folder or ".", []).append(base)
    sources, walked, cpp = [], [], []
    for rel in sorted(by_folder):
        folder = os.path.join(root, rel) if rel != "." else root
        walked.append(folder)
        if rel != "." and any(is_source(folder, f) for f in by_folder[rel]):
            sources.append(rel)
        cpp += [os.path.join(folder, f) for f in by_folder[rel] if f.endswith((".cpp", ".h"))]
    # A folder made later changes its parent's listing, so parents of every folder are walked too.
    parents = set()
    for rel in by_folder:
        while rel not in (".", ""):
            rel = os.path.dirname(rel) or "."
            parents.add(rel)
    walked += [os.path.join(root, p) if p != "." else root for p in sorted(parents - set(by_folder))]
    return sources, walked, cpp


def in_places(rel, places):
    return any(rel == p or (p.endswith("/") and rel.startswith(p)) for p in places)


def heavy_includes(root, cpp):
    """An Asio or Beast include outside its places, one line each."""
    problems = []
    for path in cpp:
        rel = os.path.relpath(path, root).replace(os.sep, "/")
        with open(path, encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = HEAVY.match(line)
                if not m:
                    continue
                places = ASIO_PLACES if m.group(1) == "asio" else BEAST_PLACES
                if not in_places(rel, places):
                    problems.append(f"{path}:{number}: {m.group(1).capitalize()} outside the files the map allows it "
                                    f"(cmake/check_architecture.py lists them): {line.strip()}")
    return problems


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
    sources, walked, cpp = walk(root)
    rows = mapped_folders(doc)
    problems = []
    for folder in sources:
        if folder not in rows:
            problems.append(f"{doc}: the folder {folder} has no row in the Folders table")
    for folder, number in sorted(rows.items(), key=lambda r: r[1]):
        if not os.path.isdir(os.path.join(root, folder)):
            problems.append(f"{doc}:{number}: the row names {folder}, which does not exist")
    problems += heavy_includes(root, cpp)
    if len(sys.argv) > 3:
        with open(sys.argv[3], "w") as f:
            deps = [doc, os.path.abspath(__file__)] + git_index(root) + walked + cpp
            f.write(sys.argv[2] + ": " + " ".join(p.replace(" ", "\\ ") for p in deps) + "\n")
    if problems:
        print("\n".join(problems), file=sys.stderr)
        print("Each source folder of our own has one short row in docs/ARCHITECTURE.md's Folders table; "
              "Asio and Beast stay where the map says.", file=sys.stderr)
        return 1
    if len(sys.argv) > 2:
        with open(sys.argv[2], "w") as f:
            f.write("ok\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
