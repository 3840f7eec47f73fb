#!/usr/bin/env bash
# Runs a copy of `quobeld daemon` from a folder of its own beside another program of that folder
# (a copy of sleep named probe-stub) and checks that resources.log gains a "probe-stub" row beside
# the "daemon" row: the resource log samples every program under the service's folder.
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"

app=$scratch/app
mkdir -p "$app"
cp "$bin" "$app/quobeld"
cp "$(command -v sleep)" "$app/probe-stub"
stub=
trap 'end_own "$app" "$stub"; cleanup' EXIT

write_onboarded_config "$all_features_off"
"$app/probe-stub" 600 &
stub=$!
"$app/quobeld" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!

log=$XDG_DATA_HOME/Quobel/Logs/resources.log
if ! wait_for_port; then
  fail "the service did not come up"
else
  has_rows() {
    grep -qE "^[0-9T:Z-]+,daemon,$pid,[0-9]+,[0-9]+,[0-9]+\.[0-9],[0-9]+$" "$log" 2>/dev/null &&
      grep -qE "^[0-9T:Z-]+,probe-stub,$stub,[0-9]+,[0-9]+,[0-9]+\.[0-9],[0-9]+$" "$log" 2>/dev/null
  }
  # The first round runs at start, the next a minute later.
  wait_for 130 has_rows || fail "resources.log lacks the daemon or probe-stub row: $(cat "$log" 2>/dev/null)"
  kill -INT "$pid"
  wait_exit 30
  [ "$rc" = 0 ] || fail "SIGINT: exit code $rc, expected 0"
fi

[ "$failures" = 0 ] || exit 1
echo "app processes: all checks passed"
