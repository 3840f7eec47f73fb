# Shared by the black-box tests of `quobeld` commands, sourced at their start with the program's
# path in $bin: a scratch folder removed at exit, failure counting, and a runner that keeps what
# a command printed and its exit code for the checks.

# shellcheck source=tests/common/scratch_root.sh
source "$(dirname "${BASH_SOURCE[0]}")"/../common/scratch_root.sh
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# run <args...>: leaves stdout, stderr and the exit code in $out, $err, $rc.
run() {
  "$bin" "$@" >"$scratch/out" 2>"$scratch/err" </dev/null
  rc=$?
  out=$(cat "$scratch/out")
  err=$(cat "$scratch/err")
}
# Conditions for check; texts are literal.
contains() { [[ "$1" == *"$2"* ]]; }
lacks() { [[ "$1" != *"$2"* ]]; }
starts() { [[ "$1" == "$2"* ]]; }
matches() { [[ "$1" =~ $2 ]]; }
check() {  # check <description> <condition...>
  local what=$1
  shift
  if ! "$@"; then
    echo "FAIL: $what (rc=$rc)" >&2
    echo "  stdout: $out" >&2
    echo "  stderr: $err" >&2
    failures=$((failures + 1))
  fi
}
