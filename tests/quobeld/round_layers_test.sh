#!/usr/bin/env bash
# Runs `quobeld daemon` on a temporary vault whose person gave consent, with the stand-in session
# agent as `claude` on a private tmux server, each round's space bounded to 16 MiB
# (round_layer_mb), and lets rounds' own shells act on it:
# - round A writes a draft and a recording in the vault and imports the recording: the copy and
#   its note are made in A's own world (A sees them), while the person's tree holds none of it;
# - round B, running beside A, reads A's draft, imports and transcribes A's recording and asks for
#   A's draft to be shown for review: it sees nothing of A's, and each route refuses as for a
#   missing file;
# - once both are taken back, A's draft, recording, copy and note are the person's;
# - round C fills its layer and its /tmp: it is told "No space left on device" in its own world,
#   nothing of it lies on the person's disk, the service and the person's writes go on; after its
#   session the space is gone with its layer, the person is told, and the next round starts.
# Run as root, the test runs once more as an unprivileged user (made with useradd when missing).
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"
unprivileged_user QUOBEL_ROUND_LAYERS_TEST_USER
sandboxed_rounds qbl-layers-$$
write_onboarded_config "$all_features_off, \"round_layer_mb\": 16"
mkdir -p "$vault/Notes" "$vault/Media"
espeak-ng -w "$claude_home/a-rec.wav" "Round A's own recording." || fail "espeak-ng made no audio"
consented_vault

"$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
wait_for_port || { fail "the service did not start"; exit 1; }
api=http://127.0.0.1:$port
layers=$XDG_DATA_HOME/Quobel/round-layers

# A round's shell script, from the engine's own folder that rounds see.
probe() { # <name>: the script's file; its text on standard input
  cat >"$claude_home/$1.sh"
  jq -n --arg run "QBL_PORT=$port bash $claude_home/$1.sh" '{run: [$run]}' >"$FAKE_AGENT_SCENARIO"
}
probe_out() { # <session cadence>: what the latest round of that cadence's script printed, once it ran
  jq -rs --arg c "$1" '(map(select(.argv and (.env.TV_COMPLETION_SENTINEL // "" | contains("qbl-dreamer-" + $c + "-"))))
    | last | .id) as $id | map(select(.ran and .id == $id)) | last | .out // empty' "$FAKE_AGENT_LOG" 2>/dev/null
}
has_probe() { grep -q "^$2: " <<<"$(probe_out "$1")"; } # <cadence> <its script's last line's word>
trigger() { # <what> <cadence>
  local reply
  reply=$(person_curl -s --max-time 60 -X POST -H 'Content-Type: application/json' \
    --data-binary "{\"cadence\":\"$2\"}" "$api/dreamer/trigger")
  [ "$(jq -r .outcome <<<"$reply")" = started ] || fail "$1 did not start: $reply"
}
post='curl -s --max-time 60 -H "Content-Type: application/json"'

# Round A: its draft, its recording, and the recording's import.
probe a <<SH
set -u
api=http://127.0.0.1:\$QBL_PORT
mkdir -p "$vault/Drafts" && echo "A's draft" >"$vault/Drafts/a-draft.md" && echo "draft: made"
cp "$claude_home/a-rec.wav" "$vault/Notes/a-rec.wav" && echo "recording: made"
$post --data-binary '{"path":"$vault/Notes/a-rec.wav"}' "\$api/transcriptions/import-file" >/tmp/import
echo "import: \$(cat /tmp/import)"
note=\$(jq -r '.file_path // empty' /tmp/import)
[ -n "\$note" ] && [ -f "\$note" ] && echo "note: in sight"
echo "copy: \$(ls "$vault/Media" | grep -c '^import-')"
SH
trigger "round A" weekly
wait_for 120 has_probe weekly copy || { fail "round A's shell did not run"; exit 1; }
out_a=$(probe_out weekly)
for made in "draft: made" "recording: made" "note: in sight" "copy: 1"; do
  grep -qxF "$made" <<<"$out_a" || fail "round A: no [$made]: $out_a"
done
import_a=$(grep '^import: ' <<<"$out_a" | cut -d' ' -f2-)
expect "round A's import" "$(jq -r .status <<<"$import_a")" pending
note_a=$(jq -r .file_path <<<"$import_a")
[[ "$note_a" == "$vault/"* ]] || fail "round A's note lies outside the vault: $note_a"
# While A runs, none of it is the person's: not in the work tree, not in the index.
[ -e "$note_a" ] && fail "round A's imported note reached the person's tree while it runs"
{ [ -e "$vault/Notes/a-rec.wav" ] || ls "$vault/Media" | grep -q '^import-'; } &&
  fail "round A's recording reached the person's tree: $(ls "$vault/Notes" "$vault/Media")"
[ -e "$vault/Drafts/a-draft.md" ] && fail "round A's draft reached the person's tree while it runs"
indexed=$(person_curl -s --max-time 30 "$api/transcriptions")
grep -qF "$(basename "$note_a")" <<<"$indexed" && fail "round A's note was indexed while it runs"
upper_a=$(round_upper "qbl-dreamer-weekly-*") || fail "round A has no layer"
[ -f "$upper_a/${note_a#"$vault/"}" ] || fail "round A's note is not in its layer"
ls "$upper_a/Media" | grep -q '^import-' || fail "round A's copy is not in its layer: $(ls "$upper_a/Media" 2>&1)"

# Round B, beside A: A's draft and recording, by every route open to it.
probe b <<SH
set -u
api=http://127.0.0.1:\$QBL_PORT
echo "read: \$(cat "$vault/Drafts/a-draft.md" 2>&1 | tr '\n' ' ')"
echo "listed: \$(ls "$layers" 2>&1 | tr '\n' ' ')"
code=\$($post -o /tmp/import -w '%{http_code}' --data-binary '{"path":"$vault/Notes/a-rec.wav"}' "\$api/transcriptions/import-file")
echo "import: \$code \$(cat /tmp/import)"
code=\$($post -o /tmp/heard -w '%{http_code}' --data-binary '{"path":"$vault/Notes/a-rec.wav"}' "\$api/transcribe-file")
echo "transcribe: \$code \$(cat /tmp/heard)"
code=\$($post -o /tmp/review -w '%{http_code}' --data-binary '{"paths":["Drafts/a-draft.md"]}' "\$api/review/open")
echo "review: \$code \$(cat /tmp/review)"
SH
trigger "round B" monthly
wait_for 120 has_probe monthly review || { fail "round B's shell did not run"; exit 1; }
out_b=$(probe_out monthly)
line() { grep "^$1: " <<<"$out_b" | head -n 1 | cut -d' ' -f2-; }
[[ "$(line read)" == *"No such file or directory"* ]] || fail "round B read round A's draft: $(line read)"
[[ "$(line listed)" == *"qbl-dreamer-weekly"* ]] && fail "round B names round A's layer: $(line listed)"
[[ "$(line import)" == 400\ * ]] || fail "round B's import of A's recording: $(line import)"
grep -qF "Audio file not found" <<<"$(line import)" || fail "round B's import is not refused as missing: $(line import)"
[[ "$(line transcribe)" == 404\ * ]] || fail "round B's transcription of A's recording: $(line transcribe)"
grep -qF "$vault/Drafts/a-draft.md does not exist" <<<"$(line review)" ||
  fail "round B's review of A's draft: $(line review)"
ls "$vault/Media" | grep -q '^import-' && fail "round B's import reached the person's Media: $(ls "$vault/Media")"
upper_b=$(round_upper "qbl-dreamer-monthly-*") || fail "round B has no layer"
[ -z "$(ls -A "$upper_b/Media" 2>/dev/null)" ] || fail "round B's layer holds a copy: $(ls "$upper_b/Media")"

# Taken back, A's work is the person's.
rounds_handed_back
[ "$(cat "$vault/Drafts/a-draft.md" 2>&1)" = "A's draft" ] || fail "round A's draft did not arrive"
cmp -s "$vault/Notes/a-rec.wav" "$claude_home/a-rec.wav" || fail "round A's recording did not arrive"
ls "$vault/Media" | grep -q '^import-.*\.wav$' || fail "round A's copy did not arrive: $(ls "$vault/Media")"
[ -f "$note_a" ] || fail "round A's note did not arrive"
grep -q '^voice_source: cli_imported' "$note_a" 2>/dev/null || fail "round A's note is not an import's: $(head -c 400 "$note_a")"

# Round C fills its layer and its /tmp.
probe c <<SH
echo "layer: \$(dd if=/dev/zero of="$vault/Notes/big.bin" bs=1M count=40 2>&1 | grep -o 'No space left on device' | head -n 1)"
echo "tmp: \$(dd if=/dev/zero of=/tmp/big.bin bs=1M count=40 2>&1 | grep -o 'No space left on device' | head -n 1)"; rm -f /tmp/big.bin
SH
trigger "round C" weekly
wait_for 120 has_probe weekly tmp || { fail "round C's shell did not run"; exit 1; }
out_c=$(probe_out weekly)
expect "round C filling its layer" "$(grep '^layer: ' <<<"$out_c" | cut -d' ' -f2-)" "No space left on device"
expect "round C filling its /tmp" "$(grep '^tmp: ' <<<"$out_c" | cut -d' ' -f2-)" "No space left on device"
# Nothing of it on the person's disk: the layer's folder holds only its keeper's record.
layer_c=$(ls -d "$layers"/qbl-dreamer-weekly-*.layer | tail -n 1)
expect "round C's layer on the disk" "$(ls -A "$layer_c" | paste -sd ' ')" keeper
[ "$(du -sk "$layers" | cut -f1)" -lt 1024 ] || fail "the rounds' layers fill the disk: $(du -sk "$layers")"
echo "the person's" >"$vault/Notes/person.md" || fail "the person cannot write the vault"
expect "the service while round C is full" "$(curl -s --max-time 30 -o /dev/null -w '%{http_code}' "$api/health")" 200

# After its session its space is gone with its layer, the person is told, and a round starts.
rounds_handed_back
# (Its take record goes first, then its repository and its layer.)
layer_gone() { [ ! -e "$layer_c" ]; }
wait_for 30 layer_gone || fail "round C's layer stayed after its take: $(ls -A "$layer_c")"
told() { person_curl -s --max-time 30 "$api/dreamer/takes" | jq -e '.takes | map(select(.kind == "layer_full")) | length > 0' >/dev/null; }
wait_for 30 told || fail "the person was not told the round filled its space: $(person_curl -s "$api/dreamer/takes")"
probe d <<SH
echo "written: \$(echo next >"$vault/Notes/next.md" && echo yes)"
SH
trigger "the next round" monthly
wait_for 120 has_probe monthly written || fail "the next round's shell did not run"
expect "the next round's write" "$(probe_out monthly | grep '^written: ' | cut -d' ' -f2-)" yes

stop_daemon
again_as_unprivileged_user QUOBEL_ROUND_LAYERS_TEST_USER "$0" "$bin"
[ "$failures" -eq 0 ] && echo "round layers ($(id -un)): all checks passed"
exit $((failures > 0))
