#!/usr/bin/env bash
# `cmake --install` of a built tree into a fresh prefix: quobel, quobeld and wirrel in bin/, the
# menu entry in share/applications (valid by desktop-file-validate, naming the installed program,
# its icon and the Office and Finance categories) and the icon in the hicolor theme: eight sizes
# from 16 to 256 and the scalable drawing.
# Usage: install_test.sh <build folder>
set -euo pipefail
build=$1
for tool in desktop-file-validate xmllint rsvg-convert; do
  command -v "$tool" > /dev/null || { echo "FAIL: $tool is missing; scripts/setup installs it" >&2; exit 1; }
done
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" > "$prefix.log" 2>&1 || { cat "$prefix.log" >&2; rm -f "$prefix.log"; fail "cmake --install"; }
rm -f "$prefix.log"
for program in quobel quobeld wirrel; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program is not installed"
done
entry=$prefix/share/applications/quobel.desktop
[ -f "$entry" ] || fail "no share/applications/quobel.desktop"
desktop-file-validate "$entry" || fail "desktop-file-validate refused the menu entry"
grep -qx "Exec=quobel" "$entry" || fail "the entry does not start quobel"
grep -qx "Icon=quobel" "$entry" || fail "the entry names no quobel icon"
grep -qx "Categories=Office;Finance;" "$entry" || fail "the entry's categories"
# The icon in every size a dock, a menu and the app grid ask for, each a PNG of its size, and
# the drawing for the rest.
icons=()
for size in 16 22 24 32 48 64 128 256; do
  icon=$prefix/share/icons/hicolor/${size}x${size}/apps/quobel.png
  [ "$(head -c 8 "$icon" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "no PNG icon at $icon"
  # The width and height fields of the PNG header.
  read -r width height < <(/usr/bin/python3 -c 'import struct, sys; print(*struct.unpack(">II", open(sys.argv[1], "rb").read(24)[16:]))' "$icon")
  [ "$width $height" = "$size $size" ] || fail "$icon is ${width}x${height}, not ${size}x${size}"
  icons+=(-e "./share/icons/hicolor/${size}x${size}/apps/quobel.png")
done
svg=$prefix/share/icons/hicolor/scalable/apps/quobel.svg
xmllint --noout "$svg" || fail "$svg does not read as XML"
rsvg-convert -w 512 -h 512 "$svg" -o "$prefix.png" || fail "$svg does not draw"
rm -f "$prefix.png"
# Nothing else: no vendored library's headers or archives ride along.
extra=$(cd "$prefix" && find . -type f | sort | grep -v -x -e ./bin/quobel -e ./bin/quobeld -e ./bin/wirrel \
  -e ./share/applications/quobel.desktop "${icons[@]}" -e ./share/icons/hicolor/scalable/apps/quobel.svg || true)
[ -z "$extra" ] || fail "the install also put: $extra"
echo "desktop install test passed"
