#!/usr/bin/env bash
# Runs `quobeld daemon` with the person's disk (home, data, configuration, runtime folder and the
# vault) on a small file system of the test's own (a 256 MiB tmpfs), the stand-in session agent
# as `claude` and `codex` on a private tmux server, each round's space 16 MiB (round_layer_mb),
# and lets rounds' own shells act:
# - round A sees one space wherever it writes (/tmp, /var/tmp, its runtime folder, /dev/shm, its
#   engine homes, its own folder, its repository and its layer all on one file system of 16 MiB),
#   so 10 MiB in /tmp leave no room for 10 MiB in its layer; it then fills each of them and is
#   told "No space left on device" there, while the person's notes and the app's records stay
#   writable, the disk keeps its room and /health answers; the person is told it filled its space;
# - round B does not see what round A left in its engine home; it ends as a round does (its
#   completion marker): what its agent said shows among the completed sessions, and still once
#   its take has removed its space;
# - round C commits one blob of 40 MiB of zeros at 30 paths and leaves a 900 MiB sparse file in its
#   layer beside an ordinary note: the note arrives, the rest is left out and the person told why,
#   and the disk holds no more than the space and the margin;
# - round D, with a space of 512 MiB, commits a blob larger than the disk has room for: its take
#   waits, its work kept and the person told, and the disk stays as it was;
# - round E, a Codex round, imports a recording: the recording and the note arrive, the
#   recording's copy in Media/ beside git as the vault's ignore rules say, none of it in history;
#   it ends as round B does, and what its agent said shows alike;
# - round F's take stages its objects in the runtime folder, a file system of its own (48 MiB)
#   here: a commit of 24 MiB that packs no smaller waits for room there rather than filling it,
#   the person told, the runtime folder left its margin.
# Run as root, the test runs once more as an unprivileged user (made with useradd when missing),
# on a file system root makes for it. Where no file system of its own can be made (not root, and
# none made for it), the small disk's checks are left out, said so, and the rest runs.
set -uo pipefail
bin=$(realpath "$1")
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"
disk_mb=256
# The unprivileged pass gets a file system root makes for it (the user cannot mount one).
user_disk=
umount_disks() {
  [ -n "${small_run:-}" ] && umount -l "$XDG_RUNTIME_DIR" 2>/dev/null
  [ -n "${disk:-}" ] && [ "$disk" = "$scratch/disk" ] && umount -l "$disk" 2>/dev/null
  [ -n "$user_disk" ] && umount -l "$user_disk" 2>/dev/null && rmdir "$user_disk"
}
if [ "$(id -u)" -eq 0 ] && [ -z "${QUOBEL_ROUND_SPACE_TEST_USER:-}" ] && [ "${QUOBEL_TEST_PASS:-}" != root ]; then
  user_disk=$(mktemp -d) && chmod 755 "$user_disk" &&
    mount -t tmpfs -o "size=${disk_mb}m,mode=1777" quobel-test-disk "$user_disk" || user_disk=
  [ -n "$user_disk" ] && unprivileged_env+=("QUOBEL_TEST_DISK=$user_disk")
fi
trap 'umount_disks; cleanup' EXIT
unprivileged_user QUOBEL_ROUND_SPACE_TEST_USER
sandboxed_rounds qbl-space-$$
trap 'tmux kill-server 2>/dev/null; [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null; umount_disks; cleanup_rounds' EXIT

# The person's disk: a file system of the test's own, else the scratch folder as it is.
disk=
if [ "$(id -u)" -eq 0 ] && mkdir -p "$scratch/disk" &&
  mount -t tmpfs -o "size=${disk_mb}m,mode=0755" quobel-test-disk "$scratch/disk"; then
  disk=$scratch/disk
elif [ -n "${QUOBEL_TEST_DISK:-}" ] && [ -w "$QUOBEL_TEST_DISK" ]; then
  disk=$(mktemp -d -p "$QUOBEL_TEST_DISK")
fi
small=yes
if [ -z "$disk" ]; then
  echo "SKIP: no file system of the test's own can be made here: the small disk's checks are left out" >&2
  small=
  disk=$scratch/person
fi
export HOME=$disk/home XDG_DATA_HOME=$disk/data XDG_CONFIG_HOME=$disk/xdg-config TV_CONFIG_DIR=$disk/config
export XDG_RUNTIME_DIR=$disk/run CODEX_HOME=$disk/home/.codex
vault=$disk/vault engines=$XDG_DATA_HOME/Quobel/engines claude_home=$XDG_DATA_HOME/Quobel/engines/claude/round
engine_logs=$disk/engine-logs
export FAKE_AGENT_LOG=$engine_logs/agent.jsonl
mkdir -p "$HOME" "$claude_home" "$TV_CONFIG_DIR" "$vault/Notes" "$CODEX_HOME" "$scratch/gates"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
# As a login's, the runtime folder a file system of its own (as root only).
small_run=
if [ -n "$small" ] && [ "$(id -u)" -eq 0 ] && mount -t tmpfs -o size=48m,mode=0700 quobel-test-run "$XDG_RUNTIME_DIR"; then
  small_run=yes
fi
link_engine_logs "$engines" "$engine_logs"
mirror_space_logs "$engines" "$engine_logs"
install_stand_in "$(dirname "$0")/../common/fakes/fake_session_agent.py" codex "$scratch/bin"
echo '{"hasCompletedOnboarding": true}' >"$HOME/.claude.json"
echo '{"OPENAI_API_KEY": "sk-test"}' >"$CODEX_HOME/auth.json"
config() { # <members>: the onboarded configuration, its vault on the person's disk
  write_onboarded_config "$all_features_off, $1"
  jq --arg v "$vault" '.tavrin_path = $v' "$TV_CONFIG_DIR/config.json" >"$TV_CONFIG_DIR/config.json.new" &&
    mv "$TV_CONFIG_DIR/config.json.new" "$TV_CONFIG_DIR/config.json"
}
config '"round_layer_mb": 16'
printf 'Media/\n' >"$vault/.gitignore"
espeak-ng -w "$scratch/bin/rec.wav" "Round E's own recording, a little longer than a word or two." ||
  fail "espeak-ng made no audio"
consented_vault
used() { df -B1 --output=used "$disk" | tail -n 1 | tr -d ' '; }

"$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
wait_for_port || { fail "the service did not start"; exit 1; }
api=http://127.0.0.1:$port
healthy() { expect "/health while $1" "$(curl -s --max-time 30 -o /dev/null -w '%{http_code}' "$api/health")" 200; }

# A round's shell script, from a folder of the test's that rounds see read-only.
probe() { # <name> [<what its agent says, in its engine's own log>]: the script's file; its text on standard input
  cat >"$scratch/bin/$1.sh"
  jq -n --arg run "QBL_PORT=$port bash $scratch/bin/$1.sh" --arg said "${2:-}" \
    '{run: [$run]} + (if $said == "" then {} else {transcript: [$said]} end)' >"$FAKE_AGENT_SCENARIO"
}
# A round that commits one blob of <MiB> bytes from <source> at <path>, and says its session.
commits_blob() { # <name> <source> <MiB> <path>
  probe "$1" <<SH
cd $vault
blob=\$(head -c $(($3 << 20)) $2 | git hash-object -w --stdin)
git update-index --add --cacheinfo "100644,\$blob,$4"
git -c user.name=Round -c user.email=round@example.org commit -qm blob && echo "committed: yes"
echo "session: \$(basename "\$(dirname "\$TV_COMPLETION_SENTINEL")")"
SH
}
# The take of <session> waits for room, its record says so and the person is told.
take_waits_for_room() { # <session> <which round>
  local record=$XDG_RUNTIME_DIR/tavrin-sessions/.takes/$1.json
  waits() { [ "$(jq -r .state "$record" 2>/dev/null)" = waiting ]; }
  wait_for 120 waits || fail "$2's take does not wait for room: $(cat "$record" 2>&1)"
  person_curl -s "$api/dreamer/takes" | jq -r --arg s "$1" '.takes[] | select(.session == $s) | .reason' |
    grep -qF "too little room" || fail "the person was not told $2 waits for room: $(person_curl -s "$api/dreamer/takes")"
}
# Whether the completed session <session> shows <text> among what its agent last said.
completed_says() {
  person_curl -s --max-time 30 "$api/dreamer/sessions" | jq -e --arg s "$1" --arg t "$2" \
    'any(.completed[]; .session == $s and .transcript and any(.recent[]; .text == $t))' >/dev/null
}
space_gone() { [ -z "$(ls -d "$(round_layers)/$1".* 2>/dev/null | grep -v '\.transcript$')" ]; }
probe_out() { # <session cadence>: what the latest round of that cadence's script printed, once it ran
  jq -rs --arg c "$1" '(map(select(.argv and (.env.TV_COMPLETION_SENTINEL // "" | contains("qbl-dreamer-" + $c + "-"))))
    | last | .id) as $id | map(select(.ran and .id == $id)) | last | .out // empty' "$FAKE_AGENT_LOG" 2>/dev/null
}
has_probe() { grep -q "^$2: " <<<"$(probe_out "$1")"; }
said() { grep "^$2: " <<<"$(probe_out "$1")" | head -n 1 | cut -c $((${#2} + 3))-; } # <cadence> <its line's words>
trigger() { # <what> <cadence>
  local reply
  reply=$(person_curl -s --max-time 60 -X POST -H 'Content-Type: application/json' \
    --data-binary "{\"cadence\":\"$2\"}" "$api/dreamer/trigger")
  # (Still starting, on a loaded machine: its shell's lines tell when it runs.)
  [[ "$(jq -r .outcome <<<"$reply")" =~ ^start(ed|ing)$ ]] || fail "$1 did not start: $reply"
}
notice() { # <kind>: the paths of this vault's newest notice of that kind, one a line
  person_curl -s --max-time 30 "$api/dreamer/takes" | jq -r --arg k "$1" \
    'first(.takes[] | select(.kind == $k)) | (.paths // [])[]'
}
told() { person_curl -s --max-time 30 "$api/dreamer/takes" | jq -e --arg k "$1" 'any(.takes[]; .kind == $k)' >/dev/null; }

# Round A: one space wherever it writes, then each place filled. (A little is kept back and let go
# at the end, for the stand-in's own log in its space.)
probe a <<SH
own=\$(dirname "\$TV_COMPLETION_SENTINEL")
dd if=/dev/zero of=/tmp/reserve bs=1K count=96 2>/dev/null
places="tmp=/tmp var-tmp=/var/tmp run=\$XDG_RUNTIME_DIR shm=/dev/shm home=\$CLAUDE_CONFIG_DIR codex=\$CODEX_HOME
  cache=\$XDG_CACHE_HOME own=\$own repository=$vault/.git/objects layer=$vault/Notes"
for p in \$places; do echo "place \${p%%=*}: \$(stat -c %d "\${p#*=}") \$(df -B1M --output=size "\${p#*=}" | tail -n 1 | tr -d ' ')"; done
dd if=/dev/zero of=/tmp/ten bs=1M count=10 2>/dev/null && echo "ten in tmp: yes"
echo "ten in layer: \$(dd if=/dev/zero of=$vault/Notes/ten.bin bs=1M count=10 2>&1 | grep -o 'No space left on device' | head -n 1)"
rm -f /tmp/ten $vault/Notes/ten.bin
for p in \$places; do
  echo "filled \${p%%=*}: \$(dd if=/dev/zero of="\${p#*=}/fill.bin" bs=1M count=300 2>&1 | grep -o 'No space left on device' | head -n 1)"
done
rm -f /tmp/fill.bin
echo planted >\$CLAUDE_CONFIG_DIR/planted.md && echo "planted: yes"
dd if=/dev/zero of=/tmp/fill.bin bs=1M count=300 2>/dev/null
rm -f /tmp/reserve
echo "full: yes"
SH
before=$(used)
trigger "round A" weekly
wait_for 180 has_probe weekly full || { fail "round A's shell did not run: $(probe_out weekly)"; exit 1; }
# (Its layer is an overlay, a device of its own, over the same space.)
places=$(probe_out weekly | grep '^place ')
expect "round A's places: one file system" "$(grep -v '^place layer:' <<<"$places" | cut -d' ' -f3 | sort -u | wc -l)" 1
expect "round A's places: each of 16 MiB" "$(cut -d' ' -f4 <<<"$places" | sort -u | paste -sd ' ')" 16
expect "round A: 10 MiB in /tmp, then in its layer" "$(said weekly 'ten in tmp') $(said weekly 'ten in layer')" \
  "yes No space left on device"
for place in tmp var-tmp run shm home codex cache own repository layer; do
  expect "round A filling its $place" "$(said weekly "filled $place")" "No space left on device"
done
expect "round A's plant" "$(said weekly planted)" yes
# While it holds its space full, the person's disk is as it was (nothing it wrote lies there),
# and the person and the app write as ever.
if [ -n "$small" ]; then
  [ $(($(used) - before)) -lt $((4 << 20)) ] || fail "round A's writes reached the person's disk: $before → $(used)"
fi
dd if=/dev/zero of="$vault/Notes/person.bin" bs=1M count=8 2>/dev/null || fail "the person cannot write the vault"
echo "the app's record" >"$XDG_DATA_HOME/Quobel/record.json" || fail "the app cannot write its records"
healthy "round A holds its space full"
rounds_handed_back
wait_for 30 told layer_full || fail "the person was not told round A filled its space"

# Round B: what round A left in its engine home is not there; it ends with its marker.
probe b "Round A's plant is not in my home." <<SH
echo "session: \$(basename "\$(dirname "\$TV_COMPLETION_SENTINEL")")"
echo "seen: \$(cat \$CLAUDE_CONFIG_DIR/planted.md 2>/dev/null || echo nothing)"
touch "\$TV_COMPLETION_SENTINEL"
SH
trigger "round B" monthly
wait_for 180 has_probe monthly seen || fail "round B's shell did not run"
session_b=$(said monthly session)
expect "round B's home" "$(said monthly seen)" nothing
grep -qs planted "$claude_home/planted.md" && fail "round A's plant reached the rounds' home of the app's own"
wait_for 60 completed_says "$session_b" "Round A's plant is not in my home." ||
  fail "round B's transcript is not among the completed sessions: $(person_curl -s "$api/dreamer/sessions" | jq -c .completed)"
rounds_handed_back
wait_for 30 space_gone "$session_b" || fail "round B's space outlived its take: $(ls "$(round_layers)")"
completed_says "$session_b" "Round A's plant is not in my home." ||
  fail "round B's transcript went with its space: $(person_curl -s "$api/dreamer/sessions" | jq -c .completed)"

# Round C: one blob at many paths, a sparse file and a note.
probe c <<SH
cd $vault
blob=\$(head -c $((40 << 20)) /dev/zero | git hash-object -w --stdin)
for i in \$(seq 1 30); do git update-index --add --cacheinfo "100644,\$blob,Notes/zeros-\$i.bin"; done
git -c user.name=Round -c user.email=round@example.org commit -qm zeros && echo "committed: yes"
truncate -s 900M Notes/sparse.bin && echo "sparse: yes"
echo "the round's note" >Notes/round-c.md && echo "note: yes"
SH
before=$(used)
trigger "round C" weekly
wait_for 180 has_probe weekly note || fail "round C's shell did not run: $(probe_out weekly)"
expect "round C" "$(said weekly committed) $(said weekly sparse)" "yes yes"
rounds_handed_back 120
[ "$(cat "$vault/Notes/round-c.md" 2>&1)" = "the round's note" ] || fail "round C's note did not arrive"
wait_for 30 told over_budget || fail "the person was not told what passed round C's space"
expect "over the budget" "$(notice over_budget | grep -c '^Notes/zeros-')" 30
expect "sparse" "$(notice sparse)" Notes/sparse.bin
[ -e "$vault/Notes/sparse.bin" ] && fail "round C's sparse file was written out"
if [ -n "$small" ]; then
  [ $(($(used) - before)) -lt $(((16 + 32) << 20)) ] || fail "round C's take wrote more than its space: $before → $(used)"
fi
healthy "round C is taken"

# Round D: a space of 512 MiB, and a commit that the disk has no room for (on the small disk only).
if [ -n "$small" ]; then
config '"round_layer_mb": 512'
commits_blob d /dev/zero 240 Notes/large.bin
before=$(used)
trigger "round D" monthly
wait_for 180 has_probe monthly committed || fail "round D's shell did not run: $(probe_out monthly)"
session_d=$(said monthly session)
for s in $(tmux list-sessions -F '#{session_name}' 2>/dev/null); do tmux kill-session -t "=$s"; done
  take_waits_for_room "$session_d" "round D"
  [ $(($(used) - before)) -lt $((32 << 20)) ] || fail "round D's take filled the person's disk: $before → $(used)"
  [ -e "$vault/Notes/large.bin" ] && fail "round D's commit was written out"
  round_upper "$session_d" >/dev/null || fail "round D's work is not kept"
  dd if=/dev/zero of="$vault/Notes/person-2.bin" bs=1M count=8 2>/dev/null || fail "the person cannot write the vault"
healthy "round D waits"
fi

# Round E, with Codex: a recording imported, and a note.
config '"round_layer_mb": 16, "agent_harness": "codex", "agent_harness_chosen": true'
probe e "I imported the recording." <<SH
set -u
cp $scratch/bin/rec.wav $vault/Notes/e-rec.wav && echo "recording: made"
curl -s --max-time 60 -H "Content-Type: application/json" --data-binary '{"path":"$vault/Notes/e-rec.wav"}' \
  http://127.0.0.1:\$QBL_PORT/transcriptions/import-file >/tmp/import
echo "import: \$(jq -r .status /tmp/import) \$(jq -r .file_path /tmp/import)"
echo "session: \$(basename "\$(dirname "\$TV_COMPLETION_SENTINEL")")"
touch "\$TV_COMPLETION_SENTINEL"
SH
trigger "round E" weekly
wait_for 180 has_probe weekly session || fail "round E's shell did not run: $(probe_out weekly)"
session_e=$(said weekly session)
import=$(said weekly import)
expect "round E's import" "${import%% *}" pending
note_e=${import#* }
wait_for 60 completed_says "$session_e" "I imported the recording." ||
  fail "round E's transcript is not among the completed sessions: $(person_curl -s "$api/dreamer/sessions" | jq -c .completed)"
arrived() { [ -f "$note_e" ] && ls "$vault/Media" 2>/dev/null | grep -q '^import-.*\.wav$'; }
wait_for 120 arrived || fail "round E's import did not arrive: $(ls "$vault/Media" 2>&1)"
cmp -s "$vault/Notes/e-rec.wav" "$scratch/bin/rec.wav" || fail "round E's recording did not arrive whole"
cmp -s "$vault/Media/$(ls "$vault/Media" | grep '^import-' | head -n 1)" "$scratch/bin/rec.wav" ||
  fail "round E's copy in Media is not whole"
[ -z "$(git -C "$vault" log --all --name-only --format= -- Media)" ] || fail "round E's copy in Media reached the history"
git -C "$vault" ls-files --error-unmatch "${note_e#"$vault/"}" >/dev/null 2>&1 || fail "round E's note is not in the history"
wait_for 30 space_gone "$session_e" || fail "round E's space outlived its take: $(ls "$(round_layers)")"
completed_says "$session_e" "I imported the recording." || fail "round E's transcript went with its space"
healthy "round E is taken"

# Round F: 24 MiB of random bytes committed, which its take would stage in the runtime folder.
if [ -n "$small_run" ]; then
  config '"round_layer_mb": 40'
  commits_blob f /dev/urandom 24 Notes/random.bin
  trigger "round F" weekly
  wait_for 180 has_probe weekly committed || fail "round F's shell did not run: $(probe_out weekly)"
  session_f=$(said weekly session)
  expect "round F's commit" "$(said weekly committed)" yes
  for s in $(tmux list-sessions -F '#{session_name}' 2>/dev/null); do tmux kill-session -t "=$s"; done
  take_waits_for_room "$session_f" "round F"
  [ -e "$vault/Notes/random.bin" ] && fail "round F's commit was taken past the runtime folder's margin"
  run_free=$(df -B1M --output=avail "$XDG_RUNTIME_DIR" | tail -n 1 | tr -d ' ')
  [ "$run_free" -ge 32 ] || fail "round F's take left the runtime folder $run_free MiB"
  healthy "round F waits"
fi

stop_daemon
again_as_unprivileged_user QUOBEL_ROUND_SPACE_TEST_USER "$0" "$bin"
[ "$failures" -eq 0 ] && echo "round space ($(id -un)): all checks passed"
exit $((failures > 0))
