#!/usr/bin/env python3
"""Renders a stored map picture the way the map screen shows it and fails when the result is
blank: the screen's stylesheet defines the --map-* colours, so a <style> with all of them is put
inside the root element first. Usage: radar_picture_renders.py RSVG_CONVERT PICTURE.svg OUT.png"""
import re
import struct
import subprocess
import sys
import zlib

COLOURS = {
    "paper": "#fbf8f1", "paper-deep": "#f1ebdd", "document": "#ffffff", "ink": "#1d1b16",
    "ink-body": "#3a362d", "ink-soft": "#5c574b", "ink-muted": "#8a8474", "rule": "#e2dccd",
    "rule-strong": "#c9c0aa", "act": "#1f6f5c", "act-line": "#2f8f77", "act-tint": "#d8efe8",
    "act-on-fill": "#ffffff", "risk": "#b3402a", "signal": "#c98a12", "outward": "#3c5aa6",
    "outward-tint": "#dde4f5", "outward-line": "#6b83c4", "map-new": "#7a3fb0", "owe": "#a33d6d",
    "wants-you-ink": "#2b5f8a", "radar-inner": "#e9e3d3",
}


def pixels(png):
    """The rows of an 8-bit RGBA, non-interlaced PNG, as bytes."""
    assert png[:8] == b"\x89PNG\r\n\x1a\n"
    at, data, width, height = 8, b"", 0, 0
    while at < len(png):
        length, kind = struct.unpack(">I4s", png[at:at + 8])
        body = png[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour == 6, "expected 8-bit RGBA"
        elif kind == b"IDAT":
            data += body
        at += 12 + length
    raw = zlib.decompress(data)
    stride, rows, prev = width * 4, [], bytearray(width * 4)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return rows, width


def main():
    rsvg, picture, out = sys.argv[1:4]
    svg = open(picture, encoding="utf-8").read()
    style = "<style>svg{" + "".join(f"--map-{k}:{v};" for k, v in COLOURS.items()) + "}</style>"
    styled, n = re.subn(r"(<svg\b[^>]*>)", lambda m: m.group(1) + style, svg, count=1)
    if n != 1:
        sys.exit(f"{picture}: no root element")
    subprocess.run([rsvg, "-o", out, "/dev/stdin"], input=styled.encode(), check=True)
    rows, width = pixels(open(out, "rb").read())
    colours = {row[i:i + 4] for row in rows for i in range(0, width * 4, 4)}
    if len(colours) < 2:
        sys.exit(f"{picture}: renders as one colour")


if __name__ == "__main__":
    main()
