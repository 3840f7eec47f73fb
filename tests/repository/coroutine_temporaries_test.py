#!/usr/bin/env python3
"""Finds temporaries that g++ 12 destroys twice.

g++ 12 destroys a lambda or aggregate temporary that stands in a full expression holding a
co_await twice: a captured string, path or shared pointer is then freed twice, which corrupts
the heap far from the cause (a sign-out request crashed the service this way). Such a
temporary is named before the statement instead. This check reads the sources and refuses,
within a statement that awaits:
  - a lambda that captures anything by value other than `this`;
  - a braced temporary of a named type (`Spec{...}`) or a non-empty braced argument.
Reference captures are safe there: the awaiting frame outlives the statement.

Usage: coroutine_temporaries_test.py <source root> [<source root> ...]
"""
import os
import re
import sys

CAPTURE = re.compile(r"\[([^\[\]]*)\]\s*(?:\([^()]*(?:\([^()]*\)[^()]*)*\))?\s*(?:mutable\s*)?(?:->\s*[^{;]*)?\{")
NAMED_BRACE = re.compile(r"\b((?:[A-Za-z_][A-Za-z0-9_]*::)*[A-Z][A-Za-z0-9_]*)\s*\{\s*[^}\s]")
BRACED_ARG = re.compile(r"[(,]\s*\{\s*[^}\s]")


def strip_comments_and_strings(text):
    """Blanks comments and string literals, keeping offsets and line breaks."""
    out = []
    i, n = 0, len(text)
    while i < n:
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("".join(c if c == "\n" else " " for c in text[i:j]))
            i = j
        elif text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^()\\ ]{0,16})\(', text[i:])
            if not m:
                out.append(text[i])
                i += 1
                continue
            end = text.find(")" + m.group(1) + '"', i)
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append("".join(c if c == "\n" else " " for c in text[i:j]))
            i = j
        elif text[i] in "\"'":
            quote, j = text[i], i + 1
            while j < n and text[j] != quote and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(quote + " " * (j - i - 2) + quote if j - i >= 2 else text[i:j])
            i = j
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def awaiting_statements(text):
    """(offset, text) of every statement that holds a co_await, up to its ';' at depth 0."""
    seen = set()
    for m in re.finditer(r"\bco_await\b", text):
        start = max(text.rfind(";", 0, m.start()), text.rfind("{", 0, m.start()), text.rfind("}", 0, m.start())) + 1
        if start in seen:
            continue
        seen.add(start)
        depth, i = 0, m.end()
        while i < len(text):
            c = text[i]
            if c in "([{":
                depth += 1
            elif c in ")]}":
                depth -= 1
                if depth < 0:
                    break
            elif c == ";" and depth == 0:
                break
            i += 1
        yield start, text[start:i]


def lambda_bodies(stmt):
    """Spans of lambda bodies, whose own statements are not part of the awaiting one."""
    spans = []
    for m in CAPTURE.finditer(stmt):
        depth, i = 1, m.end()
        while i < len(stmt) and depth:
            depth += {"{": 1, "}": -1}.get(stmt[i], 0)
            i += 1
        spans.append((m.end(), i))
    return spans


def problems(stmt):
    found = []
    bodies = lambda_bodies(stmt)
    outside = "".join(" " if any(a <= k < b for a, b in bodies) else c for k, c in enumerate(stmt))
    for m in CAPTURE.finditer(outside):
        captures = [c.strip() for c in m.group(1).split(",") if c.strip()]
        if not captures:
            continue
        # `[x]` after a name is a subscript, not a lambda.
        before = outside[: m.start()].rstrip()
        if before and (before[-1].isalnum() or before[-1] in "_)]"):
            continue
        by_value = [c for c in captures if not c.startswith("&") and c != "this"]
        if by_value:
            found.append("a lambda capturing " + ", ".join(by_value) + " by value")
    for m in NAMED_BRACE.finditer(outside):
        found.append(f"a braced temporary {m.group(1)}{{...}}")
    if BRACED_ARG.search(outside):
        found.append("a braced argument")
    return found


def main(roots):
    failures = []
    for root in roots:
        for folder, _, files in os.walk(root):
            for name in sorted(files):
                if not name.endswith((".cpp", ".h")):
                    continue
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = strip_comments_and_strings(f.read())
                for start, stmt in awaiting_statements(text):
                    for problem in problems(stmt):
                        line = text.count("\n", 0, start + len(stmt) - len(stmt.lstrip())) + 1
                        failures.append(f"{path}:{line}: {problem} in a statement that awaits")
    for failure in failures:
        print(failure)
    if failures:
        print(f"{len(failures)} temporaries g++ 12 would destroy twice: name them before the statement")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
