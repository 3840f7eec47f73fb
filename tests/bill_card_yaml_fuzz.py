#!/usr/bin/env python3
"""Holds the project's readers and writers of question cards and bill files against YAML readers.

Generates question cards and approved bill files in the forms people, agents and syncs leave
them in (quoted values that go on over lines, blocks, lines that are no key by the card rule,
keys written twice, CR LF lines, fences with white space, a closing fence gone, stamped copies
with their quotes taken off), runs them through tests/fuzz/frontmatter_probe (the project's own
reader, answer and dismissal writers, bill approval, payability check and withdrawal) and reads
each text with PyYAML (YAML 1.1) and ruamel.yaml (YAML 1.2). A case fails when

- a card a writer rewrote reads otherwise as YAML than what was written, loses a value it did
  not write, changes its line ends, or reads otherwise to the project's reader;
- a card the writers refused is changed, or one they took reads otherwise to the project's reader
  than to YAML on its status;
- a payable bill reads, as YAML, another value than the night reads for any key the stamp covers
  or for its status;
- a bill that says approved cannot be withdrawn while it is payable, or its withdrawal reads as
  anything but "asked" with no OK left, loses another value, or changes its layout.

The fixed tables (the values YAML reads otherwise once their quotes are gone) run first. Run by
hand with large counts:  tests/bill_card_yaml_fuzz.py build/tests/frontmatter_probe --cards
100000 --bills 100000 --seed 1
"""

import argparse
import collections
import datetime
import json
import os
import random
import re
import subprocess
import sys

try:
    import yaml
    from ruamel.yaml import YAML
except ImportError:
    # A Python of its own (pyenv, a virtual environment) may lack the system's packages.
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != "/usr/bin/python3":
        os.execv("/usr/bin/python3", ["/usr/bin/python3", *sys.argv])
    raise

RUAMEL = YAML(typ="safe", pure=True)
NOW = "2026-10-24T09:00:00Z"
GIVEN_ANSWER = 'Yes, "pay" it\tnow'
REASON = "Not mine"
OK_KEYS = ["approved_at", "approved_amount", "approved_iban", "approved_reference", "approved_due",
           "approved_payee", "approved_currency", "approved_stamp"]
STAMPED = ["approved_amount", "approved_iban", "approved_reference", "approved_due", "approved_payee",
           "approved_currency", "approved_stamp"]


class Unreadable(Exception):
    pass


def front_matter(text):
    """The frontmatter as YAML front-matter readers cut it: a first line of "---" and blanks, up
    to the next such line; None without both."""
    lines = text.splitlines(keepends=True)
    if not lines or not re.fullmatch(r"---[ \t]*(\r?\n)?", lines[0]):
        return None
    for i in range(1, len(lines)):
        if re.fullmatch(r"---[ \t]*(\r?\n)?", lines[i]):
            return "".join(lines[1:i])
    return None


def yaml_reads(frontmatter):
    """(PyYAML's mapping, ruamel's mapping or None when it refuses): raises Unreadable when
    PyYAML refuses it or it is no mapping."""
    try:
        one = yaml.safe_load(frontmatter) if frontmatter.strip() else {}
    except yaml.YAMLError as e:
        raise Unreadable(str(e).splitlines()[0]) from e
    if not isinstance(one, dict):
        raise Unreadable("not a mapping")
    try:
        two = RUAMEL.load(frontmatter) if frontmatter.strip() else {}
        if not isinstance(two, dict):
            two = None
    except Exception as e:
        # ruamel refuses a key written twice, which PyYAML reads as its last line: no value read
        # otherwise, only none read. Anything else it refuses is a disagreement.
        if "duplicate key" not in str(e):
            raise Unreadable("YAML 1.2: " + str(e).splitlines()[0]) from e
        two = None
    return one, two


def same_text(value, text):
    """Whether a YAML value is the text (a timestamp counts as the same instant)."""
    if isinstance(value, str):
        return value == text
    if isinstance(value, datetime.datetime) and text:
        try:
            parsed = datetime.datetime.fromisoformat(text.replace("Z", "+00:00"))
        except ValueError:
            return False
        if value.tzinfo is None:
            parsed = parsed.replace(tzinfo=None)
        return parsed == value
    return False


class Probe:
    def __init__(self, path):
        self.path = path

    def run(self, records):
        data = bytearray()
        for op, text in records:
            raw = text.encode("utf-8")
            data += f"{op} {len(raw)}\n".encode() + raw
        out = subprocess.run([self.path], input=bytes(data), stdout=subprocess.PIPE, check=True).stdout
        return [json.loads(line) for line in out.decode("utf-8").splitlines()]


# ---------------------------------------------------------------------------------------------
# Cards

PLAIN_WORDS = ["open", "answered", "judgment", "payment", "yes", "0123", "7:30", "a b", "x-y", "RF18 5390"]
QUOTED_TEXTS = ["Why?", "a \\\"b\\\" c", "see: below", "x # y", "line\\nbreak", "", "it's", "tab\\there"]
KEY_LOOKALIKES = ["status: open?", "status: answered", "answer: no", "slug: other", "kind: login"]


def card_value_lines(rng, key):
    """A key's lines in one of the forms a card may hold."""
    form = rng.randrange(11)
    if form == 0:
        return [f"{key}: {rng.choice(PLAIN_WORDS)}"]
    if form == 1:
        return [f'{key}: "{rng.choice(QUOTED_TEXTS)}"']
    if form == 2:  # a double-quoted value going on, a look-alike inside
        return [f'{key}: "{rng.choice(QUOTED_TEXTS)}', rng.choice(KEY_LOOKALIKES) + '"']
    if form == 3:
        return [f'{key}: "first', "  " + rng.choice(KEY_LOOKALIKES), rng.choice(["", "  "]) + 'end"']
    if form == 4:  # single quotes over lines
        return [f"{key}: 'it''s", rng.choice(KEY_LOOKALIKES) + "'"]
    if form == 5:
        return [f"{key}: |", "  " + rng.choice(KEY_LOOKALIKES), "", "  more"]
    if form == 6:
        return [f"{key}: >-", "  " + rng.choice(KEY_LOOKALIKES)]
    if form == 7:  # a plain value going on
        return [f"{key}: {rng.choice(['one', 'a b'])}", "  " + rng.choice(["two", "three four"])]
    if form == 8:
        return [f"{key}:", "  - " + rng.choice(PLAIN_WORDS), "  - x"]
    if form == 9:
        return [f"{key}:", "- a", "- b"]
    return [f"{key}: {rng.choice(PLAIN_WORDS)} # a comment"]


def other_lines(rng):
    """A line or two that is no key by the card rule, or a comment, or blank."""
    return rng.choice([
        ['"note": x'], ["x.y: 1"], ["due date: 2026-11-01"], ["# a comment"], [""], ["key : value"],
        ["'quoted key': v"], ["Ärende: ja"], ["related:", "  - a", "  - b"], ["n2:x"], ["...", "z: 1"],
        ['"open quote": "a', 'status: inside"'], ["tags: [a, b]"], ["tags: [a,", "  b]"],
        ['status: "open" x'],
    ])


def make_card(rng):
    keys = ["slug", "question", "status", "kind", "asked_by", "note", "answer", "context"]
    rng.shuffle(keys)
    lines = []
    for key in keys:
        if key == "slug":
            lines.append("slug: " + rng.choice(["s", "q-2026-why", '"s"']))
        elif key == "status" and rng.random() < 0.6:
            lines.append("status: " + rng.choice(["open", '"open"', "answer_pending"]))
        elif rng.random() < 0.55:
            lines.extend(card_value_lines(rng, key))
        if rng.random() < 0.25:
            lines.extend(other_lines(rng))
        if rng.random() < 0.06:
            lines.append("status: " + rng.choice(["open", "answered"]))  # written twice
    close = rng.choice(["---", "---", "---", "--- ", "---\t", "---extra"])
    body = rng.choice(["", "\n# Question\n\nWhy?\n", "# Question\n", "\n\nBody\n---\nmore\n"])
    text = "---\n" + "\n".join(lines) + ("\n" if lines else "") + close + "\n" + body
    if rng.random() < 0.25:
        text = text.replace("\n", "\r\n")
    if rng.random() < 0.05:
        text = text.rstrip("\r\n")
    return text


def card_cut(text):
    """The frontmatter by the card rule (a first line that begins with "---", up to the next),
    which the fuzzed cards also close with plain fences."""
    lines = text.splitlines(keepends=True)
    if not lines or not lines[0].startswith("---"):
        return None, None
    for i in range(1, len(lines)):
        if lines[i].startswith("---"):
            return "".join(lines[1:i]), "".join(lines[i:])
    return None, None


def line_ends(text):
    return {"crlf" if "\r\n" in text else "lf", "lf" if re.search(r"(?<!\r)\n", text) else "crlf"}


def check_card(text, probe, failures, tally):
    frontmatter, tail = card_cut(text)
    try:
        before, before12 = yaml_reads(frontmatter) if frontmatter is not None else (None, None)
    except Unreadable:
        before = before12 = None
    twice = len(re.findall(r"(?m)^status:", frontmatter or "")) > 1

    def fail(why, written=None):
        failures.append({"kind": "card", "why": why, "text": text, "written": written})

    if probe["refusal"] is not None:
        tally["cards refused"] += 1
        if probe["answered"] != text or probe["dismissed"] != text:
            fail("a refused card was changed")
        return
    if not probe["card"]:
        tally["cards no card"] += 1
        return
    if before is None:
        tally["cards YAML cannot read"] += 1
    else:
        tally["cards read by YAML"] += 1
        # The project's reader and YAML read the status alike (a key written twice is read as its
        # first line by the one and its last by the other; the writers leave it written once).
        status = before.get("status")
        # The reader takes a single-quoted value with its quotes, as cards are specified to read.
        single = re.search(r"(?m)^status:\s*'", frontmatter)
        if not twice and not single and isinstance(status, str) and probe["status"] != status:
            fail(f"reader reads status {probe['status']!r}, YAML {status!r}")
    for kind, written in (("answered", probe["answered"]), ("dismissed", probe["dismissed"])):
        wrote = {"status": kind}
        if kind == "answered":
            wrote.update(answer=GIVEN_ANSWER, answered_by="user", answered_at=NOW)
        else:
            wrote.update(dismissed_by="user", dismissed_at=NOW, dismiss_reason=REASON)
        if written == text:
            fail(f"{kind}: the writer left the card unchanged without a refusal")
            continue
        if line_ends(written) != line_ends(text) and "\r\n" in text and re.search(r"(?<!\r)\n", text) is None:
            fail(f"{kind}: the CR LF card got LF lines", written)
        new_frontmatter, new_tail = card_cut(written)
        if new_frontmatter is None:
            fail(f"{kind}: no frontmatter after writing", written)
            continue
        if kind == "answered" and new_tail != tail:
            fail(f"{kind}: the closing fence or body changed", written)
        if before is None:
            continue
        try:
            after, after12 = yaml_reads(new_frontmatter)
        except Unreadable as e:
            fail(f"{kind}: YAML cannot read the written card ({e})", written)
            continue
        for reader, was, now in (("YAML 1.1", before, after), ("YAML 1.2", before12, after12)):
            if now is None:
                if reader == "YAML 1.2" and was is not None:
                    fail(f"{kind}: YAML 1.2 cannot read the written card", written)
                continue
            for key, value in wrote.items():
                if not same_text(now.get(key), value):
                    fail(f"{kind}: {reader} reads {key} {now.get(key)!r}, written {value!r}", written)
            if was is None:
                continue
            for key, value in was.items():
                if key not in wrote and now.get(key, "(gone)") != value:
                    fail(f"{kind}: {reader} reads {key} {now.get(key, '(gone)')!r}, was {value!r}", written)
        if kind == "answered":
            tally["cards answered and read back"] += 1


# ---------------------------------------------------------------------------------------------
# Bills

REFERENCES = ["RF18 5390 0754 7034", "0123", "7:30", "000", "yes", "1_000", "0x1F", "0o17", "12e3", ".5",
              "On", "~", "null", "2026-11-01", "12-34", "A0123", "1:20:30.5", "+1", "1.2.3", "12 34", "n", "Y",
              "=", "<<", "a: b", "x #y", "#x", "'q'", "8", "-5", "1e", "0b101", "12.", "True"]
AMOUNTS = ["295.00 EUR", "295.00", "295,00", "1 250.00 SEK", "0", "7:30", "1_000.00"]
IBANS = ["FI21 1234 5600 0007 85", "FI2112345600000785", "fi21 1234"]
DUES = ["2026-11-01", "2026-1-5", "+202-01-01"]


def make_unapproved(rng):
    lines = ["status: " + rng.choice(["asked", "found"]), "payee: Helsingin Vesi",
             "amount: " + rng.choice(AMOUNTS), "iban: " + rng.choice(IBANS),
             "reference: " + rng.choice(REFERENCES), "due: " + rng.choice(DUES), "source: mail"]
    if rng.random() < 0.5:
        lines.insert(3, "currency: EUR")
    if rng.random() < 0.3:
        lines.insert(rng.randrange(len(lines) + 1), rng.choice([
            'note: "see the\n  letter"', "note: |\n  approved_reference: 1\n  more", "# a comment", "",
            "x.y: 1", '"quoted": key', "tags: [a, b]"]))
    return "---\n" + "\n".join(lines) + "\n---\n\nThe water bill.\n"


def mutate_bill(rng, approved):
    """An approved bill as a hand, an agent or a sync may leave it; several changes at once."""
    text = approved
    for _ in range(rng.randrange(4)):
        change = rng.randrange(12)
        if change == 0:  # a stamped copy's quotes taken off
            key = rng.choice(STAMPED[:-1])
            text = re.sub(rf'(?m)^({key}): "(.*)"$', r"\1: \2", text, count=1)
        elif change == 1:  # single quotes instead
            key = rng.choice(STAMPED[:-1])
            text = re.sub(rf'(?m)^({key}): "(.*)"$', r"\1: '\2'", text, count=1)
        elif change == 2:  # the opening fence
            text = rng.choice(["--- ", "---\t", " ---", "---\u00a0", "\u3000---", "----", "---"]) + text[3:]
        elif change == 3:  # the closing fence
            at = text.rfind("\n---\n")
            if at >= 0:
                close = rng.choice(["--- ", "---\t", " ---", "\t---", "---\u00a0", "\u3000---", "", "----"])
                text = text[:at + 1] + close + ("\n" if close else "") + text[at + 5:]
        elif change == 4:
            text = text.replace("\n", "\r\n")
        elif change == 5:  # status twice
            text = text.replace("\nsource:", "\nstatus: " + rng.choice(["approved", "asked"]) + "\nsource:", 1)
        elif change == 6:  # a key hidden in a quoted value
            text = text.replace("\nsource:", '\nnote: "see\napproved_reference: 99"\nsource:', 1)
        elif change == 7:  # a copy without a space after its colon
            text = re.sub(r"(?m)^(approved_reference):", r"\1:", text, count=1)
            text = text.replace("approved_reference: ", "approved_reference:", 1)
        elif change == 8:  # the body after a close with a blank before it
            text = text.replace("\n---\n", "\n ---\n", 1) if rng.random() < 0.5 else text
        elif change == 9:  # a comment or blank lines inside
            text = text.replace("\nsource:", rng.choice(["\n# hand edit\nsource:", "\n\nsource:"]), 1)
        elif change == 10:  # a copy's value changed, both copies alike
            text = re.sub(r'(?m)^(approved_)?reference: "?RF18 5390 0754 7034"?$',
                          lambda m: m.group(0).replace("7034", "7035"), text)
        else:  # the status quoted
            text = text.replace("status: approved", rng.choice(['status: "approved"', "status: 'approved'",
                                                                "status: Approved: 15.10"]), 1)
    return text


def check_bill(text, probe, failures, tally):
    def fail(why, extra=None):
        failures.append({"kind": "bill", "why": why, "text": text, "written": extra})

    frontmatter = front_matter(text)
    values = probe["values"]
    if probe["payable"]:
        tally["bills payable"] += 1
        if frontmatter is None:
            fail("payable, but YAML front-matter readers find no frontmatter")
            return
        try:
            one, two = yaml_reads(frontmatter)
        except Unreadable as e:
            fail(f"payable, but YAML cannot read it ({e})")
            return
        for reader, doc in (("YAML 1.1", one), ("YAML 1.2", two)):
            if doc is None:
                tally["bills payable, YAML 1.2 refusing a key written twice"] += 1
                continue
            status = doc.get("status")
            if not isinstance(status, str) or status.split(":")[0].strip().lower() != "approved":
                fail(f"payable, but {reader} reads status {status!r}")
            for key in STAMPED + ["approved_at"]:
                if not same_text(doc.get(key), values[key]):
                    fail(f"payable, but {reader} reads {key} {doc.get(key)!r} where the night reads {values[key]!r}")
        if probe["withdrawn"] is None:
            fail("payable, but the OK cannot be taken back")
    else:
        tally["bills not payable"] += 1
    if not probe["says_approved"]:
        return
    withdrawn = probe["withdrawn"]
    if withdrawn is None:
        tally["bills approved, withdrawal refused"] += 1
        return
    tally["bills withdrawn"] += 1
    # The layout kept: CR LF stays CR LF, the body after the closing fence stays.
    if "\r\n" in text and re.search(r"(?<!\r)\n", text) is None and re.search(r"(?<!\r)\n", withdrawn):
        fail("the withdrawal turned CR LF into LF", withdrawn)
    tail = text[text.rfind("\nThe water bill."):] if "\nThe water bill." in text else ""
    if tail and not withdrawn.endswith(tail):
        fail("the withdrawal changed the body", withdrawn)
    if frontmatter is None:
        return
    try:
        before, _ = yaml_reads(frontmatter)
    except Unreadable:
        return
    after_frontmatter = front_matter(withdrawn)
    if after_frontmatter is None:
        fail("the withdrawal left no frontmatter YAML readers find", withdrawn)
        return
    try:
        after, after12 = yaml_reads(after_frontmatter)
    except Unreadable as e:
        fail(f"the withdrawal left frontmatter YAML cannot read ({e})", withdrawn)
        return
    for reader, doc in (("YAML 1.1", after), ("YAML 1.2", after12)):
        if doc is None:
            continue
        if doc.get("status") != "asked":
            fail(f"withdrawn, but {reader} reads status {doc.get('status')!r}", withdrawn)
        for key in OK_KEYS:
            if key in doc:
                fail(f"withdrawn, but {reader} still reads {key}", withdrawn)
    for key, value in before.items():
        if key not in OK_KEYS and key != "status" and after.get(key, "(gone)") != value:
            fail(f"the withdrawal changed {key}: {after.get(key, '(gone)')!r}, was {value!r}", withdrawn)


# ---------------------------------------------------------------------------------------------

# What readers make of stamped copies with their quotes taken off: (value, payable once unquoted).
UNQUOTED_TABLE = [
    ("0123", False), ("7:30", False), ("000", False), ("yes", False), ("1_000", False), ("0x1F", False),
    ("0o17", False), ("12e3", False), (".5", False), ("On", False), ("~", False), ("2026-11-01", False),
    ("RF18 5390", True), ("12-34", True), ("A0123", True),
]


def check_table(probe, failures):
    """The fixed cases: each value's plain form is payable exactly when PyYAML and ruamel read it
    as the same text."""
    records = []
    for value, _ in UNQUOTED_TABLE:
        records.append(("approve", "---\nstatus: asked\npayee: Helsingin Vesi\namount: 295.00 EUR\n"
                        "iban: FI21 1234 5600 0007 85\nreference: " + value + "\ndue: 2026-11-01\n---\n\nBill\n"))
    approved = [r["approved"] for r in probe.run(records)]
    unquoted = [re.sub(r'(?m)^approved_reference: "(.*)"$', r"approved_reference: \1", t) for t in approved]
    results = probe.run([("bill", t) for t in approved + unquoted])
    for i, (value, payable) in enumerate(UNQUOTED_TABLE):
        alike = all(same_text(doc.get("approved_reference"), value)
                    for doc in (yaml.safe_load(front_matter(unquoted[i])), RUAMEL.load(front_matter(unquoted[i]))))
        if not results[i]["payable"]:
            failures.append({"kind": "table", "why": f"{value!r} quoted is not payable", "text": approved[i]})
        if results[len(UNQUOTED_TABLE) + i]["payable"] != payable or alike != payable:
            failures.append({"kind": "table", "why": f"{value!r} unquoted: payable "
                             f"{results[len(UNQUOTED_TABLE) + i]['payable']}, YAML reads it alike {alike}, "
                             f"expected {payable}", "text": unquoted[i]})


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("probe")
    parser.add_argument("--cards", type=int, default=2000)
    parser.add_argument("--bills", type=int, default=2000)
    parser.add_argument("--seed", type=int, default=20)
    parser.add_argument("--batch", type=int, default=5000)
    args = parser.parse_args()
    probe = Probe(args.probe)
    rng = random.Random(args.seed)
    failures = []
    tally = collections.Counter()

    check_table(probe, failures)

    for start in range(0, args.cards, args.batch):
        cards = [make_card(rng) for _ in range(min(args.batch, args.cards - start))]
        for text, result in zip(cards, probe.run([("card", t) for t in cards])):
            check_card(text, result, failures, tally)
    for start in range(0, args.bills, args.batch):
        n = min(args.batch, args.bills - start)
        approved = [r["approved"] for r in probe.run([("approve", make_unapproved(rng)) for _ in range(n)])]
        variants = [mutate_bill(rng, t) for t in approved]
        for text, result in zip(variants, probe.run([("bill", t) for t in variants])):
            check_bill(text, result, failures, tally)

    print(f"{args.cards} cards, {args.bills} bill variants (seed {args.seed})")
    for key in sorted(tally):
        print(f"  {key}: {tally[key]}")
    if failures:
        seen = {}
        for f in failures:
            seen.setdefault((f["kind"], re.sub(r"'[^']*'|\"[^\"]*\"", "…", f["why"])), f)
        print(f"{len(failures)} disagreements, {len(seen)} kinds:")
        for f in list(seen.values())[:20]:
            print(json.dumps(f, ensure_ascii=False))
        return 1
    print("  no disagreement")
    return 0


if __name__ == "__main__":
    sys.exit(main())
