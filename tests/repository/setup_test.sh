#!/usr/bin/env bash
# scripts/setup on a machine that lacks one package: it asks apt-get for exactly that package
# (through sudo when not root) and succeeds. dpkg-query, apt-get, sudo and id are stand-ins,
# and the fetch scripts are replaced, so nothing is installed or downloaded.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/repo/scripts" "$work/bin"
cp "$source_dir/scripts/setup" "$work/repo/scripts/setup"
for f in "$source_dir"/scripts/fetch-*; do
  printf '#!/bin/sh\necho "$(basename "$0")" >> "%s/fetched"\n' "$work" > "$work/repo/scripts/$(basename "$f")"
  chmod +x "$work/repo/scripts/$(basename "$f")"
done
missing=libre2-dev

# Like the real one: prints what it knows, and exits 1 when any named package is unknown.
cat > "$work/bin/dpkg-query" <<STUB
#!/bin/bash
shift 2  # -W -f=...
rc=0
for p in "\$@"; do
  if [ "\$p" = "$missing" ]; then echo "dpkg-query: no packages found matching \$p" >&2; rc=1
  else echo "\$p install ok installed"; fi
done
exit \$rc
STUB
printf '#!/bin/sh\necho "$*" >> "%s/apt-get"\n' "$work" > "$work/bin/apt-get"
printf '#!/bin/sh\necho "$1" >> "%s/sudo"\nexec "$@"\n' "$work" > "$work/bin/sudo"
printf '#!/bin/sh\n[ "$1" = -u ] && echo 1000 && exit 0\nexec /usr/bin/id "$@"\n' > "$work/bin/id"
chmod +x "$work/bin/"*

PATH="$work/bin:/usr/bin:/bin" "$work/repo/scripts/setup" 2> "$work/stderr" || {
  echo "setup failed:" >&2; cat "$work/stderr" >&2; exit 1; }

fail() { echo "FAIL: $*" >&2; exit 1; }
grep -q "^update" "$work/apt-get" || fail "apt-get update was not run"
install_line=$(grep "^install" "$work/apt-get") || fail "apt-get install was not run"
[[ " $install_line " == *" $missing "* ]] || fail "the missing package was not asked for: $install_line"
[ "$(grep -o "$missing" <<<"$install_line" | wc -l)" = 1 ] || fail "asked more than once: $install_line"
if grep -oE '(^| )[a-z0-9][a-z0-9.+-]*' <<<"$install_line" | grep -v -e install -e "$missing" | grep -q .; then
  fail "asked for packages that are installed: $install_line"
fi
grep -q "apt-get" "$work/sudo" || fail "not run through sudo as a user"
grep -q "$missing" "$work/stderr" || fail "did not say what it installs"
[ -s "$work/fetched" ] || fail "third-party sources were not fetched"

# With nothing missing it installs nothing.
rm -f "$work/apt-get"
missing=none-missing
sed -i "s/libre2-dev/$missing/" "$work/bin/dpkg-query"
PATH="$work/bin:/usr/bin:/bin" "$work/repo/scripts/setup" 2>/dev/null || fail "setup failed with everything installed"
[ ! -e "$work/apt-get" ] || fail "apt-get ran with everything installed"
echo "setup test passed"
