#!/usr/bin/env python3
"""Fails when a test writes the app's private folder without a private folder of its own.

Usage: private_folder_writes_test.py <source folder>... (or --self-test)

The private folder (<local data>/Quobel/private) holds the person's stamp key and the list of
folders closed to agents. A test that writes there while XDG_DATA_HOME still names the folder
its program was started with writes the person's own when it is run by hand, or leaves the next
case a list it never made. Every test source (a *_test.cpp, a header named for tests, a file in
a testing/ folder) that writes one of its files, or calls what makes them, must hold the one
fixture that gives a case its own: PrivateFolderScope or PrivateFolderTest
(client/private_folder_test_support.h), itself or through a test header it includes. A test
that draws layouts the fixture does not make (no XDG_DATA_HOME at all, the data folder in the
vault) sets XDG_DATA_HOME for the case itself, in the file, and passes too.

A write is a statement that calls one of the makers below, or that passes the folder's path (or
a name bound to it earlier in the file) to a writing call. Naming the path to compare it with
something writes nothing.
"""
import os
import re
import sys

FIXTURE = re.compile(r"\b(PrivateFolderScope|PrivateFolderTest)\b|\(\s*\"XDG_DATA_HOME\"\s*,")
# What names a file or the folder itself.
PATHS = re.compile(r"\b(person_stamp_key_path|closed_folders_file)\s*\(\s*\)|\"Quobel\"\s*/\s*\"private\"|Quobel/private")
# What makes the folder or a file in it whenever it is called.
MAKERS = re.compile(
    r"\bPrivateFolder::open\s*\(|\bprivate_folder\s*\(\s*\)|\bperson_stamp(_matches)?\s*\(|"
    r"\bsettled_closed_folders_file\s*\(")
WRITES = re.compile(
    r"\b(write_file|ofstream|create_directories|create_directory|copy_file|copy|rename|remove|remove_all|"
    r"permissions|chmod|mkfifo|symlink|create_symlink|truncate|resize_file)\s*[({]|::open\s*\(")
BOUND = re.compile(r"\b(\w+)\s*(?:=|\{|\()\s*[^;]*$")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
TEST_NAME = re.compile(r"(^|_)tests?(_|\.h$|_support)")


def is_test_source(path):
    name = os.path.basename(path)
    parts = path.split(os.sep)
    return name.endswith("_test.cpp") or "testing" in parts[:-1] or (
        name.endswith(".h") and TEST_NAME.search(name) is not None)


def statements(text):
    text = re.sub(r"//[^\n]*", "", text)
    return text.split(";")


def writes(text):
    """The statements of `text` that write the private folder, stripped."""
    bound = set()
    found = []
    for statement in statements(text):
        names_path = PATHS.search(statement) is not None
        if names_path:
            m = BOUND.search(statement.split("=")[0] + "=") if "=" in statement else None
            if m and not WRITES.search(statement):
                bound.add(m.group(1))
        uses_bound = any(re.search(r"\b%s\b" % re.escape(n), statement) for n in bound)
        if MAKERS.search(statement) or ((names_path or uses_bound) and WRITES.search(statement)):
            found.append(" ".join(statement.split()))
    return found


def holds_fixture(path, text, roots, seen=None):
    if FIXTURE.search(text):
        return True
    seen = seen if seen is not None else {path}
    for included in INCLUDE.findall(text):
        if not TEST_NAME.search(os.path.basename(included)):
            continue
        for root in roots:
            for base in (root, os.path.join(root, "src")):
                candidate = os.path.join(base, included)
                if candidate in seen or not os.path.isfile(candidate):
                    continue
                seen.add(candidate)
                with open(candidate, encoding="utf-8", errors="replace") as f:
                    if holds_fixture(candidate, f.read(), roots, seen):
                        return True
    return False


def check(roots):
    problems = []
    for top in roots:
        for folder, dirs, files in os.walk(top):
            dirs[:] = sorted(d for d in dirs if d not in ("build", "node_modules", ".git"))
            for name in sorted(files):
                path = os.path.join(folder, name)
                if not name.endswith((".cpp", ".h")) or not is_test_source(path):
                    continue
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                # The fixture's own header defines it; the folder's code is what is tested.
                if name == "private_folder_test_support.h":
                    continue
                found = writes(text)
                if found and not holds_fixture(path, text, roots):
                    problems.append(f"{path}: writes the private folder without a private folder of its own "
                                    f"(PrivateFolderScope): {found[0][:160]}")
    return problems


def self_test():
    cases = [
        ('write_file(client::closed_folders_file(), "[]");', False, True),
        ('const fs::path key = client::person_stamp_key_path();\nwrite_file(key, "k");', False, True),
        ('auto f = PrivateFolder::open();', False, True),
        ('EXPECT_EQ(x, client::person_stamp_key_path().parent_path());', False, False),
        ('// write_file(closed_folders_file(), "x");', False, False),
        ('PrivateFolderScope p{dir};\nwrite_file(client::closed_folders_file(), "[]");', True, False),
        ('ScopedEnv data("XDG_DATA_HOME", d);\nwrite_file(client::closed_folders_file(), "[]");', True, False),
        ('ScopedEnv home("HOME", h);\nwrite_file(client::closed_folders_file(), "[]");', False, True),
    ]
    bad = 0
    for text, has_fixture, should_fail in cases:
        failed = bool(writes(text)) and not (FIXTURE.search(text) is not None)
        if failed != should_fail:
            print(f"self-test: {text!r}: failed={failed}, wanted {should_fail}")
            bad += 1
    return bad


def main():
    if sys.argv[1:] == ["--self-test"]:
        return 1 if self_test() else 0
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    if self_test():
        return 1
    problems = check(sys.argv[1:])
    for p in problems:
        print(p)
    if problems:
        print("Give such a test a private folder of its own: client/private_folder_test_support.h")
        return 1
    print("private folder writes: every test that writes the private folder has one of its own")
    return 0


if __name__ == "__main__":
    sys.exit(main())
