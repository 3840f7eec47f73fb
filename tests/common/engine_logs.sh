# Where the stand-in engines log from inside a session. A session's sandbox leaves the test's own
# folders read-only and lets a run write only its own kind's engine homes, so each log lies in
# the test's folder and is hard-linked (one file under several names) into every kind's cache
# folder: a stand-in that cannot write the test's copy writes the same name in its
# $XDG_CACHE_HOME, and the test reads every kind's lines, in order, in one file.
# Usage: link_engine_logs ENGINES LOGS
#   the logs in LOGS (made, empty when missing): agent.jsonl, agent.log, summary.jsonl,
#   summary.log, planted.log, and calls.jsonl in the folders fake/ and fake-engine/; each linked
#   into ENGINES/cache/<kind>/ under the same name. A log is emptied with `: >`, never removed,
#   or the links stop being it.
link_engine_logs() {
  local engines=$1 logs=$2 kind name
  mkdir -p "$logs/fake" "$logs/fake-engine"
  for kind in round attended steps check; do
    mkdir -p "$engines/cache/$kind/fake" "$engines/cache/$kind/fake-engine"
    for name in agent.jsonl agent.log summary.jsonl summary.log planted.log fake/calls.jsonl \
      fake-engine/calls.jsonl; do
      [ -e "$logs/$name" ] || : >"$logs/$name"
      ln -f "$logs/$name" "$engines/cache/$kind/$name"
    done
  done
}

# A round nobody watches writes only its own space, where a stand-in's engine cache lies: its
# lines are copied into the logs as they come (tests/common/space_log_mirror.py), from the spaces
# of the rounds' layers in LAYERS (by default beside ENGINES), until the calling shell ends.
# Usage: mirror_space_logs ENGINES LOGS [LAYERS]
mirror_space_logs() {
  /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/space_log_mirror.py" "${3:-$(dirname "$1")/round-layers}" "$2" \
    </dev/null >/dev/null 2>&1 &
}
