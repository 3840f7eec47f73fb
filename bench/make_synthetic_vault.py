#!/usr/bin/env python3
"""Writes a synthetic vault for the index rebuild benchmark: asset notes under
Registry/<identity>/{photos,voice,media} and time logs under Notes/parsed-time-logs.
Run by hand:  bench/make_synthetic_vault.py /tmp/bench-vault --notes 100000
"""
import argparse
import json
import os
import random

PHOTO = """---
status: done
visual_status: done
audio_status: not_applicable
photo_uuid: {uuid}
media_type: image
captured_at: 2024-{month:02d}-{day:02d}T{hour:02d}:{minute:02d}:00+02:00
caption: {caption}
caption_model: local-vision
identity: me
life_domains:
- family
- travel
people:
- Kim
- Alex
latitude: 59.{lat}
longitude: 18.{lon}
locality: Stockholm
country: Sweden
device_make: Apple
device_model: iPhone 15
is_favorite: false
---
# Photo {n}
"""

VOICE = """---
status: done
visual_status: not_applicable
audio_status: done
source_file: /home/me/Voice Memos/{n}.m4a
source_file_xxhash: {uuid}
media_type: audio
captured_at: 2024-{month:02d}-{day:02d}T{hour:02d}:{minute:02d}:00Z
duration_secs: {dur}.5
voice_source: apple_voice_memos
title: Memo {n}
transcription: {caption}
transcription_accepted: true
identity: me
---
# Memo {n}
"""

WORDS = "harbour walk morning coffee kids park rain ferry market bridge sunset garden".split()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("root")
    ap.add_argument("--notes", type=int, default=100_000)
    ap.add_argument("--time-logs", type=int, default=50)
    ap.add_argument("--entries-per-log", type=int, default=400)
    args = ap.parse_args()
    rnd = random.Random(7)
    for n in range(args.notes):
        kind = "voice" if n % 10 == 0 else ("media" if n % 10 == 1 else "photos")
        month, day = 1 + n % 12, 1 + n % 28
        folder = os.path.join(args.root, "Registry", "me", kind, f"2024-{month:02d}")
        os.makedirs(folder, exist_ok=True)
        values = dict(n=n, uuid=f"{n:08X}-{rnd.randrange(1 << 30):08X}", month=month, day=day,
                      hour=n % 24, minute=n % 60, lat=rnd.randrange(10**4), lon=rnd.randrange(10**4),
                      dur=n % 300, caption=" ".join(rnd.choice(WORDS) for _ in range(12)))
        with open(os.path.join(folder, f"note-{n}.md"), "w") as f:
            f.write((VOICE if kind == "voice" else PHOTO).format(**values))
    for log in range(args.time_logs):
        folder = os.path.join(args.root, "Notes", "parsed-time-logs", f"log-{log}")
        os.makedirs(folder, exist_ok=True)
        entries = [{"ts": 1700000000 + log * 100000 + i * 60, "client": "Acme", "project": f"P{i % 7}",
                    "category": "dev", "text": "work", "hours": 0.25 * (1 + i % 8)}
                   for i in range(args.entries_per_log)]
        with open(os.path.join(folder, "data.json"), "w") as f:
            json.dump({"metadata": {"itemType": "time_entry"}, "entries": entries}, f)


if __name__ == "__main__":
    main()
