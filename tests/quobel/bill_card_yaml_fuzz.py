#!/usr/bin/env python3
"""Holds the project's readers and writers of question cards and bill files against YAML readers.

Generates question cards and approved bill files in the forms people, agents and syncs leave
them in (quoted values that go on over lines, blocks, lines that are no key by the card rule,
keys written twice, CR LF lines, fences with white space, a closing fence gone, stamped copies
with their quotes taken off), runs them through tests/quobel/fuzz/frontmatter_probe (the project's own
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
hand with large counts:  tests/quobel/bill_card_yaml_fuzz.py build/tests/frontmatter_probe --cards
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


def split_lines(text):
    """The lines of a text cut at line feeds alone, each with its line end, as the project and
    front-matter readers cut them (a carriage return alone ends no line for them)."""
    return re.findall(r"[^\n]*\n|[^\n]+$", text)


def front_matter(text):
    """The frontmatter as YAML front-matter readers cut it: a first line of "---" and blanks, up
    to the next such line; None without both."""
    lines = split_lines(text)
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
    """Whether a YAML value is the text: a text, or the date or instant the text writes (to the
    microsecond, which is as far as the readers read it)."""
    if isinstance(value, str):
        return value == text
    if isinstance(value, datetime.date) and text:
        try:
            meant = yaml.safe_load("k: " + text)["k"]
        except yaml.YAMLError:
            return False
        if type(meant) is not type(value):
            return False
        if not isinstance(value, datetime.datetime):
            return meant == value
        def utc(moment):
            # ruamel.yaml gives an instant in UTC without a zone; a local time has none either.
            return moment.astimezone(datetime.timezone.utc).replace(tzinfo=None) if moment.tzinfo else moment
        return abs(utc(meant) - utc(value)) <= datetime.timedelta(microseconds=1)
    return False


def same_number(value, text):
    """Whether a YAML value is the number a bare decimal amount writes (900.00 read as 900.0)."""
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        return False
    try:
        return float(text) == value
    except ValueError:
        return False


def both_read(frontmatter):
    """(PyYAML's mapping, ruamel's mapping), or None when either refuses it or finds no mapping."""
    try:
        one = yaml.safe_load(frontmatter) if frontmatter.strip() else {}
        two = RUAMEL.load(frontmatter) if frontmatter.strip() else {}
    except Exception:
        return None
    if not isinstance(one, dict) or not isinstance(two, dict):
        return None
    return one, two


class Probe:
    def __init__(self, path):
        self.path = path

    def run(self, records):
        data = bytearray()
        for op, text in records:
            raw = text.encode("utf-8")
            data += f"{op} {len(raw)}\n".encode() + raw
        out = subprocess.run([self.path], input=bytes(data), stdout=subprocess.PIPE, check=True).stdout
        # Cut at line feeds alone: a U+2028 inside a value is no line end of the probe's.
        return [json.loads(line) for line in out.decode("utf-8").split("\n") if line]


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
        if rng.random() < 0.05:  # a key where the line walk does not look
            lines.append(rng.choice(["answer : x", "? answer\n: x", '"answer": x', "'status': open",
                                     "note: x\ranswer: y", "\tnote: x", "question: Which account: A or B?",
                                     "period: 2026", "period: \"2026\"", "note: x\t", "note: a\u2028b"]))
    close = rng.choice(["---", "---", "---", "--- ", "---\t", "---extra"])
    body = rng.choice(["", "\n# Question\n\nWhy?\n", "# Question\n", "\n\nBody\n---\nmore\n"])
    text = "---\n" + "\n".join(lines) + ("\n" if lines else "") + close + "\n" + body
    if rng.random() < 0.25:
        text = text.replace("\n", rng.choice(["\r\n", "\r\n", "\r\r\n"]))
    if rng.random() < 0.05:
        text = text.rstrip("\r\n")
    return text


def card_cut(text):
    """The frontmatter by the card rule (a first line that begins with "---", up to the next),
    which the fuzzed cards also close with plain fences."""
    lines = split_lines(text)
    if not lines or not lines[0].startswith("---"):
        return None, None
    for i in range(1, len(lines)):
        if lines[i].startswith("---"):
            return "".join(lines[1:i]), "".join(lines[i:])
    return None, None


def line_ends(text):
    return {"crlf" if "\r\n" in text else "lf", "lf" if re.search(r"(?<!\r)\n", text) else "crlf"}


CARD_KEYS = ["slug", "question", "status", "answer", "period"]
# Answers as the person types them: the card must hold these very words once trimmed.
ANSWERS = [GIVEN_ANSWER, "first\r\nsecond", "x\ry", "  900 \n", "line\u2028sep", "tab\there", "ctrl\x01x",
           "é ü \\ \"q\"", "\ufeffmark", "# not a comment", "- 1", "yes"]


def check_card(text, probe, failures, tally, words=GIVEN_ANSWER):
    """A card a writer rewrote must have been read alike by both YAML readers and the project's
    reader, and read back as written; a card a writer refused is left as it was."""
    frontmatter, tail = card_cut(text)
    before = both_read(frontmatter) if frontmatter is not None else None

    def fail(why, written=None):
        failures.append({"kind": "card", "why": why, "text": text, "written": written})

    if not probe["card"]:
        tally["cards no card"] += 1
        return
    for kind, written, refusal in (("answered", probe["answered"], probe["answer_refusal"]),
                                   ("dismissed", probe["dismissed"], probe["dismiss_refusal"])):
        if refusal is not None:
            tally[f"cards {kind} refused"] += 1
            if written != text:
                fail(f"{kind}: a refused card was changed", written)
            continue
        if written == text:
            fail(f"{kind}: the writer left the card unchanged without a refusal")
            continue
        if before is None:
            fail(f"{kind}: written, but YAML readers cannot both read the card", written)
            continue
        for key in CARD_KEYS:
            for reader, doc in (("YAML 1.1", before[0]), ("YAML 1.2", before[1])):
                walked = probe[key] if probe[key] is not None else ""
                value = doc.get(key)
                if not (value is None and walked == "") and not same_text(value, walked):
                    fail(f"{kind}: written, but {reader} read {key} {value!r} where the app read {walked!r}")
        wrote = {"status": kind}
        if kind == "answered":
            wrote.update(answer=words.strip(), answered_by="user", answered_at=NOW)
        else:
            wrote.update(dismissed_by="user", dismissed_at=NOW, dismiss_reason=REASON)
        if "\r\n" in text and re.search(r"(?<!\r)\n", text) is None and re.search(r"(?<!\r)\n", written):
            fail(f"{kind}: the CR LF card got LF lines", written)
        new_frontmatter, new_tail = card_cut(written)
        if new_frontmatter is None:
            fail(f"{kind}: no frontmatter after writing", written)
            continue
        if kind == "answered" and new_tail != tail:
            fail(f"{kind}: the closing fence or body changed", written)
        # On a card of one-line keys, every line the writer did not write keeps its bytes, its
        # line end included.
        written_key = re.compile(r"(status|answer|answered_by|answered_at|dismissed_by|dismissed_at|"
                                 r"dismiss_reason):")
        lines = re.findall(r"[^\n]*\n|[^\n]+$", frontmatter)
        if all(re.fullmatch(r"[a-z_]+: (\"[^\"\\\r\n]*\"|[^\r\n\"']*)\r*\n?|\r*\n", line) for line in lines):
            kept = [line for line in lines if not written_key.match(line)]
            now_kept = [line for line in re.findall(r"[^\n]*\n|[^\n]+$", new_frontmatter)
                        if not written_key.match(line)]
            if kept != now_kept[:len(kept)] and kept != now_kept:
                fail(f"{kind}: a line the writer did not write changed its bytes", written)
        after = both_read(new_frontmatter)
        if after is None:
            fail(f"{kind}: YAML readers cannot both read the written card", written)
            continue
        for reader, was, now in (("YAML 1.1", before[0], after[0]), ("YAML 1.2", before[1], after[1])):
            for key, value in wrote.items():
                if not same_text(now.get(key), value):
                    fail(f"{kind}: {reader} reads {key} {now.get(key)!r}, written {value!r}", written)
            for key, value in was.items():
                if key not in wrote and now.get(key, "(gone)") != value:
                    fail(f"{kind}: {reader} reads {key} {now.get(key, '(gone)')!r}, was {value!r}", written)
        tally[f"cards {kind} and read back"] += 1


# ---------------------------------------------------------------------------------------------
# Bills

REFERENCES = ["RF18 5390 0754 7034", "0123", "7:30", "000", "yes", "1_000", "0x1F", "0o17", "12e3", ".5",
              "On", "~", "null", "2026-11-01", "12-34", "A0123", "1:20:30.5", "+1", "1.2.3", "12 34", "n", "Y",
              "=", "<<", "a: b", "x #y", "#x", "'q'", "8", "-5", "1e", "0b101", "12.", "True",
              "0x_", "._", "+_1", "+_1_0", "+__", "_1", "2026-02-31", "2026-13-45", "0_8"]
AMOUNTS = ["295.00 EUR", "295.00", "295,00", "1 250.00 SEK", "0", "7:30", "1_000.00", "012"]
IBANS = ["FI21 1234 5600 0007 85", "FI2112345600000785", "fi21 1234"]
DUES = ["2026-11-01", "2026-1-5", "+202-01-01", "2026-02-31", "2026-02-28", "2024-02-29", "2026-13-45"]
PAYEES = ["Helsingin Vesi", "NO", "Vesi\t", "Vesi Oy: water", "Ärende"]


def bill_value(rng, value):
    """A value as bills hold it: plain, or quoted as a text (which every reader reads alike)."""
    return json.dumps(value, ensure_ascii=False) if rng.random() < 0.5 else value


def make_unapproved(rng):
    lines = ["status: " + rng.choice(["asked", "found"]),
             "payee: " + (rng.choice(PAYEES) if rng.random() < 0.2 else "Helsingin Vesi"),
             "amount: " + bill_value(rng, rng.choice(AMOUNTS)), "iban: " + rng.choice(IBANS),
             "reference: " + bill_value(rng, rng.choice(REFERENCES)),
             "due: " + bill_value(rng, rng.choice(DUES)), "source: mail"]
    if rng.random() < 0.5:
        lines.insert(3, "currency: EUR")
    if rng.random() < 0.3:
        lines.insert(rng.randrange(len(lines) + 1), rng.choice([
            'note: "see the\n  letter"', "note: |\n  approved_reference: 1\n  more", "# a comment", "",
            "x.y: 1", '"quoted": key', "tags: [a, b]", "source: post", "note: a\tb", "note: x\t",
            "\tnote: x", "note: x\rreference: 1", "'reference': RF18 0000", "? due\n: 2026-12-01",
            "note: yes", "count: 0x_", "when: 2026-02-30", "# a\u2028reference: 1", "note: a\u2028b"]))
    return "---\n" + "\n".join(lines) + "\n---\n\nThe water bill.\n"


def mutate_bill(rng, approved):
    """An approved bill as a hand, an agent or a sync may leave it; several changes at once."""
    text = approved
    for _ in range(rng.randrange(4)):
        change = rng.randrange(13)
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
        elif change == 11:  # the status quoted
            text = text.replace("status: approved", rng.choice(['status: "approved"', "status: 'approved'",
                                                                "status: Approved: 15.10"]), 1)
        else:  # a second status or OK key where the line walk does not look
            text = text.replace("\nsource:", "\n" + rng.choice([
                "'status': approved", '"status": approved', "? status\n: approved", "note: x\rstatus: approved",
                "status : approved", "'approved_reference': RF18 0000", "? approved_at\n: 2026-10-24T09:00:00Z",
                "note: x\rapproved_amount: 1.00 EUR"]) + "\nsource:", 1)
    return text


# What the night hands on and the pay control shows, which both YAML readers must read as the
# night and the app read them.
READ_KEYS = STAMPED + ["approved_at", "amount", "iban", "reference", "due", "payee", "currency"]


def withdrawal_leaves_ok(frontmatter):
    """What of an OK a YAML reader still finds in a withdrawn bill's frontmatter, or None."""
    for reader in (yaml.safe_load, RUAMEL.load):
        try:
            doc = reader(frontmatter) if frontmatter.strip() else {}
        except Exception:
            continue  # a reader that refuses the file finds no OK in it
        if not isinstance(doc, dict):
            continue
        status = doc.get("status")
        if isinstance(status, str) and status.split(":")[0].strip().lower() == "approved":
            return f"status {status!r}"
        for key in OK_KEYS:
            if key in doc:
                return key
    return None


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
        read = both_read(frontmatter)
        if read is None:
            fail("payable, but YAML readers cannot both read it")
            return
        for reader, doc in (("YAML 1.1", read[0]), ("YAML 1.2", read[1])):
            status = doc.get("status")
            if not isinstance(status, str) or status.split(":")[0].strip().lower() != "approved":
                fail(f"payable, but {reader} reads status {status!r}")
            for key in READ_KEYS:
                walked = values[key] if values[key] is not None else ""
                value = doc.get(key)
                if key == "amount" and same_number(value, walked):
                    continue
                if not (value is None and walked == "") and not same_text(value, walked):
                    fail(f"payable, but {reader} reads {key} {value!r} where the app and the night read {walked!r}")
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
    after_frontmatter = front_matter(withdrawn)
    if after_frontmatter is not None:
        if (left := withdrawal_leaves_ok(after_frontmatter)) is not None:
            fail(f"withdrawn, but a YAML reader still reads {left}", withdrawn)
    if frontmatter is None:
        return
    before = both_read(frontmatter)
    if before is None:
        return
    if after_frontmatter is None:
        fail("the withdrawal left no frontmatter YAML readers find", withdrawn)
        return
    after = both_read(after_frontmatter)
    if after is None:
        fail("the withdrawal left frontmatter YAML readers cannot both read", withdrawn)
        return
    for reader, was, now in (("YAML 1.1", before[0], after[0]), ("YAML 1.2", before[1], after[1])):
        if now.get("status") != "asked":
            fail(f"withdrawn, but {reader} reads status {now.get('status')!r}", withdrawn)
        for key, value in was.items():
            if key not in OK_KEYS and key != "status" and now.get(key, "(gone)") != value:
                fail(f"the withdrawal changed {key}: {now.get(key, '(gone)')!r}, was {value!r}", withdrawn)


# ---------------------------------------------------------------------------------------------

# What readers make of stamped copies with their quotes taken off: (value, payable once unquoted).
# The bill itself holds the value quoted, as a text every reader reads alike.
UNQUOTED_TABLE = [
    ("0123", False), ("7:30", False), ("000", False), ("yes", False), ("1_000", False), ("0x1F", False),
    ("0o17", False), ("12e3", False), (".5", False), ("On", False), ("~", False), ("2026-11-01", False),
    ("+_1", False), ("+_1_0", False), ("+__", False), ("0x_", False), ("._", False),
    ("RF18 5390", True), ("12-34", True), ("A0123", True), ("_1", True),
]

BILL = ("---\nstatus: asked\npayee: Helsingin Vesi\namount: 295.00 EUR\niban: FI21 1234 5600 0007 85\n"
        "reference: RF18 5390 0754 7034\ndue: 2026-11-01\nsource: mail\n---\n\nThe water bill.\n")


def bill_with(old, new):
    assert old in BILL
    return BILL.replace(old, new, 1)


# Bills the app must not approve, nor the night pay: PyYAML or ruamel.yaml cannot read them, or
# read a value the app shows or the night hands on as another one. Each is approved as the app
# approves (a refusal leaves it unapproved) and then checked as the night checks.
UNPAYABLE_TABLE = [
    ("a due date the calendar does not have", bill_with("due: 2026-11-01", "due: 2026-02-31")),
    ("a reference of `0x_`", bill_with("reference: RF18 5390 0754 7034", "reference: 0x_")),
    ("a reference of `._`", bill_with("reference: RF18 5390 0754 7034", "reference: ._")),
    ("a tab after a value", bill_with("payee: Helsingin Vesi", "payee: Helsingin Vesi\t")),
    ("a key the OK does not rest on written twice", bill_with("source: mail", "source: mail\nsource: post")),
    ("a reference that PyYAML reads as 83", bill_with("reference: RF18 5390 0754 7034", "reference: 0123")),
    ("a reference that YAML reads as 1000", bill_with("reference: RF18 5390 0754 7034", "reference: 1_000")),
    ("a reference that PyYAML reads as 450", bill_with("reference: RF18 5390 0754 7034", "reference: 7:30")),
    ("a reference that PyYAML reads as true", bill_with("reference: RF18 5390 0754 7034", "reference: yes")),
    ("a reference that ruamel.yaml reads as 1", bill_with("reference: RF18 5390 0754 7034", "reference: +_1")),
    ("an amount that PyYAML reads as 10", bill_with("amount: 295.00 EUR", "amount: 012")),
    ("a payee that YAML reads as false", bill_with("payee: Helsingin Vesi", "payee: NO")),
    ("a quoted key beside the walk's", bill_with("source: mail", "'reference': RF18 0000")),
    ("a value after a carriage return", bill_with("source: mail", "source: mail\rreference: RF18 0000")),
]

# Approved bills into which a second OK is planted where the line walk does not look: the
# person's "no" must leave no OK that PyYAML or ruamel.yaml still read.
HIDDEN_STATUS_TABLE = [
    ("a quoted `status`", "'status': approved\n"),
    ("a complex `status` key", "? status\n: approved\n"),
    ("a `status` after a carriage return", "note: hand edit\rstatus: approved\n"),
]

CARD = ('---\nslug: s\nquestion: "Which account?"\nstatus: open\nkind: judgment\nasked_by: claude\n'
        '---\n\n# Question\n\nWhich account?\n')


def card_with(old, new):
    assert old in CARD
    return CARD.replace(old, new, 1)


# Answers the person gives and cards the app answers: the card must come out holding the words
# as given, read alike by both YAML readers, or be left as it was with the reason.
ANSWER_TABLE = [
    ("an answer holding CR LF", CARD, "first\r\nsecond"),
    ("an answer holding a carriage return", CARD, "a\rb"),
    ("an answer holding a tab and a backslash", CARD, "a\tb\\c"),
    ("`answer : x` beside the writer's", card_with("kind: judgment", "kind: judgment\nanswer : x"), "yes"),
    ("`? answer` beside the writer's", card_with("kind: judgment", "kind: judgment\n? answer\n: x"), "yes"),
    ("`\"answer\": x` beside the writer's", card_with("kind: judgment", 'kind: judgment\n"answer": x'), "yes"),
    ("an indented line after a quoted status written twice",
     card_with("status: open", 'status: open\nstatus: "open"\n  tail'), "yes"),
    ("a question YAML cannot read", card_with('question: "Which account?"', "question: Which account: A or B?"),
     "yes"),
    ("a tab indent", card_with("kind: judgment", "kind: judgment\n\tnote: x"), "yes"),
    ("a card of CR CR LF lines", CARD.replace("\n", "\r\r\n"), "yes"),
    ("a period YAML reads as a number", card_with("kind: judgment", "kind: judgment\nperiod: 2026"), "yes"),
]

# Texts as plain scalars: what both YAML readers make of them is what the project says.
SCALAR_TABLE = [
    ("RF18 5390", "text"), ("A0123", "text"), ("12-34", "text"), ("_1", "text"), ("a:b", "text"),
    ("2026-11", "text"), ("9950580f51090460", "text"),
    ("0123", "other"), ("1_000", "other"), ("7:30", "other"), ("yes", "other"), ("No", "other"),
    ("off", "other"), ("+_1", "other"), ("+_1_0", "other"), ("0x_1F", "other"), ("1e3", "other"),
    (".5", "other"), ("012", "other"), ("0o17", "other"), ("~", "other"), ("2026-1-5", "other"),
    ("2026-10-24T09:00:00", "timestamp"), ("2026-10-24T09:00:00.123456789+00:00", "timestamp"),
    ("+__", "refused"), ("0x_", "refused"), ("._", "refused"), ("0b_", "refused"), ("0o_", "refused"),
    ("2026-02-31", "refused"), ("2026-13-45", "refused"), ("2026-10-24T25:00:00Z", "refused"),
    ("=", "refused"), ("<<", "refused"),
    ("2026-11-01", "timestamp"), ("2026-10-24T09:00:00Z", "timestamp"), ("2026-10-24T09:00:00.5+02:00", "timestamp"),
]

# Frontmatters of quoted texts, read and written again as an entity's field edit writes them.
REEMIT_TABLE = [
    'a: "NO"\nb: "yes"\nc: "on"\nd: "=" \ne: "<<"\n',
    'a: "1_000"\nb: "0x_1F"\nc: "7:30"\nd: "0123"\n',
    'a: "2026-02-31"\nb: "2026-13-45"\nc: "2026-11-01"\nd: "2026-10-24T09:00:00Z"\n',
    'a: "+_1"\nb: "._"\nc: "y"\n',
]


def yaml_scalar(text):
    """What PyYAML and ruamel.yaml make of `text` as a plain value: (value or the exception) each."""
    out = []
    for reader in (yaml.safe_load, RUAMEL.load):
        try:
            out.append(reader("k: " + text + "\n")["k"])
        except Exception as e:
            out.append(e)
    return out


def scalar_disagreement(text, probe):
    """Why the project's reading of a plain scalar is not what both readers make of it, or None.
    A text no plain scalar can hold (the readers refuse its shape) may only not be written plain."""
    reading = probe["reading"]
    read = yaml_scalar(text)
    if isinstance(read[0], (yaml.scanner.ScannerError, yaml.parser.ParserError)):
        return f"{text!r} cannot stand plain, yet may be written plain" if probe["plain"] else None
    refused = any(isinstance(v, Exception) for v in read)
    if refused != (reading == "refused"):
        return f"{text!r}: the project says {reading}, the readers give {read!r}"
    if reading == "text" and not all(v == text for v in read):
        return f"{text!r}: the project says text, the readers give {read!r}"
    if reading == "timestamp" and not all(same_text(v, text) for v in read):
        return f"{text!r}: the project says timestamp, the readers give {read!r}"
    if reading != "text" and probe["plain"]:
        return f"{text!r}: {reading}, yet may stand as a text written plain"
    if probe["needs_quotes"] != (reading in ("other", "refused")):
        return f"{text!r}: {reading}, yet the YAML writer quotes it: {probe['needs_quotes']}"
    return None


def check_tables(probe, failures):
    """The fixed cases, each one a fault the project once had."""
    def fail(kind, why, text, written=None):
        failures.append({"kind": kind, "why": why, "text": text, "written": written})

    # Stamped copies with their quotes taken off.
    records = []
    for value, _ in UNQUOTED_TABLE:
        records.append(("approve", bill_with("reference: RF18 5390 0754 7034", 'reference: "' + value + '"')))
    approved = [r["approved"] for r in probe.run(records)]
    unquoted = [re.sub(r'(?m)^approved_reference: "(.*)"$', r"approved_reference: \1", t) for t in approved]
    results = probe.run([("bill", t) for t in approved + unquoted])
    for i, (value, payable) in enumerate(UNQUOTED_TABLE):
        read = both_read(front_matter(unquoted[i]))
        alike = read is not None and all(doc.get("approved_reference") == value for doc in read)
        if not results[i]["payable"]:
            fail("table", f"{value!r} quoted is not payable: {results[i]['problems']}", approved[i])
        if results[len(UNQUOTED_TABLE) + i]["payable"] != payable or alike != payable:
            fail("table", f"{value!r} unquoted: payable {results[len(UNQUOTED_TABLE) + i]['payable']}, "
                 f"YAML reads it alike {alike}, expected {payable}", unquoted[i])

    # Bills no OK may rest on.
    approved = [r["approved"] for r in probe.run([("approve", text) for _, text in UNPAYABLE_TABLE])]
    for (what, text), checked in zip(UNPAYABLE_TABLE, probe.run([("bill", t) for t in approved])):
        if checked["payable"]:
            fail("table", f"{what}: payable", text, approved[UNPAYABLE_TABLE.index((what, text))])
    clean = probe.run([("approve", BILL)])[0]["approved"]
    if not probe.run([("bill", clean)])[0]["payable"]:
        fail("table", "the plain bill is not payable", clean)

    # A second OK planted where the walk does not look, then the person's "no".
    planted = [clean.replace("source: mail\n", "source: mail\n" + line, 1) for _, line in HIDDEN_STATUS_TABLE]
    for (what, _), text, checked in zip(HIDDEN_STATUS_TABLE, planted, probe.run([("bill", t) for t in planted])):
        if checked["payable"]:
            fail("table", f"{what}: payable", text)
        withdrawn = checked["withdrawn"]
        if withdrawn is not None and (left := withdrawal_leaves_ok(front_matter(withdrawn) or "")) is not None:
            fail("table", f"{what}: withdrawn, but a YAML reader still reads {left}", text, withdrawn)

    # Answers.
    answers = probe.run([("answer", json.dumps({"text": text, "words": words})) for _, text, words in ANSWER_TABLE])
    for (what, text, words), result in zip(ANSWER_TABLE, answers):
        before = len(failures)
        if result.get("answer_refusal") is None and result["answered"] == text:
            fail("table", f"{what}: not answered, and no reason given", text)
        check_card(text, result, failures, collections.Counter(), words)
        for f in failures[before:]:
            f["why"] = f"{what}: {f['why']}"

    # Plain scalars.
    scalars = probe.run([("scalar", text) for text, _ in SCALAR_TABLE])
    for (text, reading), result in zip(SCALAR_TABLE, scalars):
        if result.get("reading") != reading:
            fail("table", f"{text!r} reads as {result.get('reading')}, expected {reading}", text)
        elif (why := scalar_disagreement(text, result)):
            fail("table", why, text)

    # The YAML writer.
    for text, result in zip(REEMIT_TABLE, probe.run([("reemit", t) for t in REEMIT_TABLE])):
        check_reemit(text, result, failures)


def check_reemit(text, result, failures):
    """A frontmatter of texts, written again, reads as the same texts to both readers."""
    meant = yaml.safe_load(text)
    written = result["written"]
    if written is None:
        failures.append({"kind": "reemit", "why": "not written again", "text": text})
        return
    # A text left plain reads as that text, or as the very date or instant it writes.
    read = both_read(written)
    if read is None or any(doc.keys() != meant.keys() or not all(same_text(doc[k], v) for k, v in meant.items())
                           for doc in read):
        failures.append({"kind": "reemit", "why": f"written again, read as {read!r}", "text": text,
                         "written": written})


SCALAR_ALPHABET = "0123456789_-+.:eEoxbT Zyn"


def make_scalar(rng):
    """A short text of the characters numbers, dates and times are made of."""
    if rng.random() < 0.3:
        return (f"{rng.randrange(10000):04d}-{rng.randrange(20):02d}-{rng.randrange(40):02d}"
                + rng.choice(["", "T10:00:00Z", f"T{rng.randrange(30):02d}:{rng.randrange(70):02d}:00"
                              f"{rng.choice(['Z', '+02:00', '-25:00', ''])}", " 10:00:00"]))
    text = "".join(rng.choice(SCALAR_ALPHABET) for _ in range(rng.randrange(1, 7))).strip()
    return text if text and not text.startswith(("-", ":", "?")) and ": " not in text else "x" + text


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("probe")
    parser.add_argument("--cards", type=int, default=2000)
    parser.add_argument("--bills", type=int, default=2000)
    parser.add_argument("--seed", type=int, default=20)
    parser.add_argument("--scalars", type=int, default=2000)
    parser.add_argument("--batch", type=int, default=5000)
    args = parser.parse_args()
    probe = Probe(args.probe)
    rng = random.Random(args.seed)
    failures = []
    tally = collections.Counter()

    check_tables(probe, failures)

    for start in range(0, args.scalars, args.batch):
        texts = [make_scalar(rng) for _ in range(min(args.batch, args.scalars - start))]
        for text, result in zip(texts, probe.run([("scalar", t) for t in texts])):
            if (why := scalar_disagreement(text, result)):
                failures.append({"kind": "scalar", "why": why, "text": text})
            else:
                tally[f"scalars read as {result['reading']}"] += 1
        mappings = ["".join(f"k{i}: {json.dumps(t)}\n" for i, t in enumerate(texts[j:j + 5]))
                    for j in range(0, len(texts), 5)]
        for text, result in zip(mappings, probe.run([("reemit", t) for t in mappings])):
            check_reemit(text, result, failures)

    for start in range(0, args.cards, args.batch):
        cards = [(make_card(rng), rng.choice(ANSWERS)) for _ in range(min(args.batch, args.cards - start))]
        runs = probe.run([("answer", json.dumps({"text": t, "words": w})) for t, w in cards])
        for (text, words), result in zip(cards, runs):
            check_card(text, result, failures, tally, words)
    for start in range(0, args.bills, args.batch):
        n = min(args.batch, args.bills - start)
        approved = [r["approved"] for r in probe.run([("approve", make_unapproved(rng)) for _ in range(n)])]
        variants = [mutate_bill(rng, t) for t in approved]
        for text, result in zip(variants, probe.run([("bill", t) for t in variants])):
            check_bill(text, result, failures, tally)

    print(f"{args.cards} cards, {args.bills} bill variants, {args.scalars} scalars (seed {args.seed})")
    for key in sorted(tally):
        print(f"  {key}: {tally[key]}")
    if failures:
        seen = {}
        for f in failures:
            seen.setdefault((f["kind"], re.sub(r"'[^']*'|\"[^\"]*\"", "…", f["why"])), f)
        print(f"{len(failures)} disagreements, {len(seen)} kinds:")
        for f in list(seen.values())[:60]:
            print(json.dumps(f, ensure_ascii=False))
        return 1
    print("  no disagreement")
    return 0


if __name__ == "__main__":
    sys.exit(main())
