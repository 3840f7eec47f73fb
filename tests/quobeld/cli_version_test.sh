#!/usr/bin/env bash
# `quobeld --version` prints the command name and "<version> (<9-hex commit> HEAD)".
set -euo pipefail
out=$("$1" --version)
if [[ ! "$out" =~ ^quobel\ [0-9]+\.[0-9]+\.[0-9]+\ \([0-9a-f]{9}\ HEAD\)$ ]]; then
  echo "unexpected version line: $out" >&2
  exit 1
fi
