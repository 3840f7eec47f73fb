#!/usr/bin/env bash
# Runs a command on a session bus of its own with an unlocked desktop keyring (gnome-keyring's
# Secret Service, empty password) kept in a home folder of its own, removed afterwards. The bus
# and the keyring daemon end with the command.
# Usage: with_keyring.sh COMMAND...
set -euo pipefail
if [ -z "${QUOBEL_KEYRING_INNER:-}" ]; then
  for tool in dbus-run-session gnome-keyring-daemon; do
    command -v "$tool" > /dev/null || { echo "FAIL: $tool is missing; scripts/setup installs it" >&2; exit 1; }
  done
  home=$(mktemp -d)
  trap 'rm -rf "$home"' EXIT
  mkdir -m 700 "$home/run"
  rc=0
  HOME=$home XDG_RUNTIME_DIR=$home/run QUOBEL_KEYRING_INNER=1 dbus-run-session -- "$0" "$@" 2> >(grep -v 'Failed to set fd limit' >&2) || rc=$?
  exit "$rc"
fi
# The daemon reads the password from standard input: an empty line makes and unlocks "login".
echo "" | gnome-keyring-daemon --unlock --components=secrets > /dev/null
exec "$@"
