#!/usr/bin/env bash
# A test program run by hand leaves the folders of whoever runs it as they were. With HOME, the
# XDG folders, XDG_RUNTIME_DIR, QUOBEL_VAULT and TV_CONFIG_DIR naming folders of the caller's
# (a list of closed folders and a stamp key in the private folder, a vault), the cases that once
# wrote or read there run and pass, and not a byte, mode or time of those folders changes.
# Usage: callers_folders_test.sh <services tests> <mcp tests> <desktop tests>
set -euo pipefail
services_tests=$1 mcp_tests=$2 desktop_tests=$3
. "$(dirname "$0")/../common/scratch_root.sh"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/callers-folders.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
caller=$scratch/caller
mkdir -p "$caller"/{home,config,data,cache,state,runtime,vault/Registry/ana/questions,vault/.quobel,tv-config}
mkdir -m 700 "$caller/data/Quobel" "$caller/data/Quobel/private"
chmod 700 "$caller/runtime"
printf '["~/.ssh","~/.gnupg","~/Journal"]\n' >"$caller/data/Quobel/private/closed-folders.json"
head -c 32 /dev/urandom >"$caller/data/Quobel/private/person-stamp.key"
chmod 600 "$caller"/data/Quobel/private/*
printf -- '---\nstatus: open\nquestion: Mine?\n---\n' >"$caller/vault/Registry/ana/questions/mine.md"
printf '{}\n' >"$caller/tv-config/config.json"
printf '[user]\n\tname = Caller\n' >"$caller/home/.gitconfig"

# Every entry's path, kind, mode, size, modification time and contents.
snapshot() {
  (cd "$caller" && find . -printf '%p %y %m %s %T@\n' | sort && find . -type f -exec sha256sum {} + | sort)
}
before=$(snapshot)

run() {
  local program=$1 filter=$2 rc=0
  env HOME="$caller/home" XDG_CONFIG_HOME="$caller/config" XDG_DATA_HOME="$caller/data" \
    XDG_CACHE_HOME="$caller/cache" XDG_STATE_HOME="$caller/state" XDG_RUNTIME_DIR="$caller/runtime" \
    QUOBEL_VAULT="$caller/vault" TV_CONFIG_DIR="$caller/tv-config" \
    "$program" --gtest_filter="$filter" >"$scratch/run.log" 2>&1 || rc=$?
  if [ "$rc" -ne 0 ] || ! grep -q '^\[  PASSED  \]' "$scratch/run.log"; then
    tail -40 "$scratch/run.log" >&2
    echo "FAIL: $(basename "$program") --gtest_filter=$filter exited $rc with the caller's folders set" >&2
    exit 1
  fi
}
# The cases that wrote the private folder's list of closed folders and stamp key, and the
# desktop's that read the caller's vault (and made a Registry folder in it).
run "$services_tests" 'QuestionCardFiling.*'
run "$mcp_tests" 'QuestionCardsTest.*'
run "$desktop_tests" 'AppPaths.*:DaemonStart.*:VaultWindows.*'

after=$(snapshot)
if [ "$before" != "$after" ]; then
  diff <(echo "$before") <(echo "$after") >&2 || true
  echo "FAIL: a test program changed the caller's own folders" >&2
  exit 1
fi
echo "PASS: the caller's folders are as they were"
