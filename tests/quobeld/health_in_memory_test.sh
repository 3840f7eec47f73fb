#!/usr/bin/env bash
# GET /health answers from memory: a burst of requests makes no file-system call for them (the
# configuration folder, config.json, the executable's link and the bundle's Info.plist are read
# at most by the background workers' own periodic passes, never once per request).
set -u
quobeld=$1
source "$(dirname "$0")/daemon_test_lib.sh"
command -v strace >/dev/null || { echo "strace is not installed (scripts/setup installs it)" >&2; exit 1; }

write_onboarded_config "$all_features_off"
"$quobeld" daemon --port 0 >"$scratch/out" 2>"$scratch/err" &
pid=$!
wait_for_port || { fail "no port"; exit 1; }
curl -sf "http://127.0.0.1:$port/health" >/dev/null || fail "first /health"
# The port is there before the index, the migrations and the workers' start, which read the
# configuration many times: the burst is measured once the start is over.
wait_for 120 grep -qF "Watching for changes" "$scratch/err" || fail "the service never finished its start"

strace -f -qq -p "$pid" -e trace=%file -o "$scratch/trace" 2>"$scratch/strace-err" &
tracer=$!
# strace says nothing once attached: /status reads the configuration, so its look-ups in the
# trace show the tracer is in place.
status_traced() {
  curl -sf "http://127.0.0.1:$port/status" >/dev/null
  grep -q "$TV_CONFIG_DIR" "$scratch/trace" 2>/dev/null
}
wait_for 30 status_traced || fail "strace did not attach: $(cat "$scratch/strace-err")"
count_since() {  # look-ups of $2 in the trace after line $1
  tail -n +"$(($1 + 1))" "$scratch/trace" | grep -c "$2"
}
before=$(wc -l <"$scratch/trace")
started=$(date +%s.%N)
requests=300
for _ in $(seq 1 $requests); do
  curl -sf "http://127.0.0.1:$port/health" >/dev/null || { fail "/health did not answer"; break; }
done
burst=$(wc -l <"$scratch/trace")
took=$(awk -v from="$started" -v to="$(date +%s.%N)" 'BEGIN { print to - from }')
# The background workers' own passes read the configuration too, the more the longer the burst
# takes on a loaded machine: as many seconds again with no requests counts what they read alone.
sleep "$took"
kill "$tracer" 2>/dev/null
wait "$tracer" 2>/dev/null

config_calls=$(sed -n "$((before + 1)),${burst}p" "$scratch/trace" | grep -c "$TV_CONFIG_DIR")
exe_calls=$(sed -n "$((before + 1)),${burst}p" "$scratch/trace" | grep -c '/proc/self/exe')
plist_calls=$(sed -n "$((before + 1)),${burst}p" "$scratch/trace" | grep -c 'Info\.plist')
idle_config=$(count_since "$burst" "$TV_CONFIG_DIR")
idle_exe=$(count_since "$burst" '/proc/self/exe')
# One look-up per request would be at least one per request over what the workers read alone.
[ "$config_calls" -lt $((idle_config + requests / 2)) ] ||
  fail "$config_calls configuration look-ups during $requests /health requests ($idle_config in as long without)"
[ "$exe_calls" -lt $((idle_exe + requests / 2)) ] ||
  fail "$exe_calls executable look-ups during $requests /health requests ($idle_exe in as long without)"
[ "$plist_calls" -eq 0 ] || fail "$plist_calls Info.plist reads during $requests /health requests"

kill -TERM "$pid"
wait_exit 20
[ "$failures" -eq 0 ] && echo "health_in_memory: ok"
exit $((failures > 0))
