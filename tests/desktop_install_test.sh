#!/usr/bin/env bash
# `cmake --install` of a built tree into a fresh prefix: quobel, quobeld and wirrel in bin/, the
# menu entry in share/applications (valid by desktop-file-validate, naming the installed program,
# its icon and the Office and Finance categories) and the icon in the hicolor theme.
# Usage: desktop_install_test.sh <build folder>
set -euo pipefail
build=$1
command -v desktop-file-validate > /dev/null || { echo "FAIL: desktop-file-validate is missing; scripts/setup installs it" >&2; exit 1; }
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
icon=$prefix/share/icons/hicolor/64x64/apps/quobel.png
[ "$(head -c 8 "$icon" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "no PNG icon at $icon"
# Nothing else: no vendored library's headers or archives ride along.
extra=$(cd "$prefix" && find . -type f | sort | grep -v -x -e ./bin/quobel -e ./bin/quobeld -e ./bin/wirrel \
  -e ./share/applications/quobel.desktop -e ./share/icons/hicolor/64x64/apps/quobel.png || true)
[ -z "$extra" ] || fail "the install also put: $extra"
echo "desktop install test passed"
