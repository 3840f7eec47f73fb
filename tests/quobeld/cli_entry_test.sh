#!/usr/bin/env bash
# Runs the built quobeld and checks what each kind of command line prints, where, and the
# exit code: help and version on stdout with 0, grammar errors on stderr with 2, and a failed
# command as exactly one "Error: ..." line on stderr with 1.
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/cli_test_lib.sh
source "$(dirname "$0")/cli_test_lib.sh"

run --version
check "--version exits 0" test "$rc" -eq 0
check "--version prints the version line" matches "$out" '^quobel 0\.2\.2 \([0-9a-f]{9} HEAD\)$'
check "--version writes nothing to stderr" test -z "$err"

run --help
check "--help exits 0" test "$rc" -eq 0
check "--help names the root" starts "$out" "Quobel CLI"
check "--help shows the usage" contains "$out" "Usage: quobeld [COMMAND]"
check "--help lists daemon" contains "$out" $'\n  daemon '
check "--help hides install-engine" lacks "$out" "install-engine"
check "--help writes nothing to stderr" test -z "$err"

run -h
short=$out
run
check "no arguments exit 0" test "$rc" -eq 0
check "no arguments print the short help" test "$out" == "$short"
check "no arguments write nothing to stderr" test -z "$err"

run daemon --port 65536
check "daemon --port 65536 exits 2" test "$rc" -eq 2
check "daemon --port 65536 prints nothing on stdout" test -z "$out"
check "daemon --port 65536 names the option and value" contains "$err" "--port: 65536"
check "daemon --port 65536 shows the usage" contains "$err" "Usage: quobeld daemon"

run bogus
check "an unknown subcommand exits 2" test "$rc" -eq 2

run transcribe a.m4a -t
check "a failed command exits 1" test "$rc" -eq 1
check "a failed command prints nothing on stdout" test -z "$out"
check "a failed command prints one line" test "$(wc -l <"$scratch/err")" -eq 1
check "the line is the error" starts "$err" "Error: --translate only works with --text-only "

out=$(printf 'not json' | "$bin" never-read-hook 2>/dev/null); rc=$?
check "never-read-hook exits 0 on bad input" test "$rc" -eq 0
check "never-read-hook denies what it cannot read" contains "$out" '"permissionDecision":"deny"'

exit $((failures > 0))
