#!/usr/bin/env bash
# Runs `quobeld daemon` on a temporary vault set up for the Codex CLI (the stand-in session agent
# as `codex`, rounds in the agents' sandbox on a private tmux server, the stand-in speech engine),
# with a folder closed to agents (~/secret: a recording, a JSON account file, a settings file), a
# media folder the person chose and a made-up household's photo library. A round's own shell then
# acts on the service by the paths it can write or name:
# - it turns Codex's config.toml into a link to the person's token in the private folder and
#   Claude Code's settings.json into a link to the closed settings file (both in its own engine
#   home, in its space, which the app's never sees), and stops on a "Settings Error" screen naming
#   it, which the sweeper answers by repairing the file;
# - it asks /transcriptions/import-file and /transcribe-file for the closed recording, a missing
#   file beside it, a link to it in the vault, a file outside every root and the token;
# - it writes voice notes whose `source_file` names the closed recording, as written and through a
#   link in the vault's Media folder, and photo notes whose `original_filename` climbs out of the
#   photo library to the token or names it whole;
# - it writes `Media/clip.mp4`, an HLS playlist naming the closed recording, and a video note
#   for it beside the person's own video; so too an ffconcat and a concat list, and video notes
#   whose source is a `concat:` or `subfile,` name or an image sequence pattern;
# - it forges a done voice note naming a recording of the person's media folder and asks
#   /transcriptions/delete-source-audio and /transcriptions/delete for it.
# The person's app then prepares Claude Code's own file, which is a link to the closed account
# file, and a second round reads Codex's config.toml (a link to the token in the app's own home)
# and asks for the photos' originals. Nothing of
# the token or the closed folder reaches a round, every link stays a link, the closed files are
# unchanged, nothing is copied or transcribed, and the closed recording and the missing file are
# refused alike; the playlist and the other named media give the engine nothing, while the
# person's video is transcribed;
# the deletes are refused and the recording stays, until the person's own call deletes it. A
# round's import from the media folder and the person's from anywhere still work.
# Run as root, the test runs once more as an unprivileged user (made with useradd when missing),
# since the sandbox works differently for each; what the speech worker makes of the notes, the
# deletes and the person's own calls run in one of the passes only (one_pass_only,
# daemon_test_lib.sh).
set -uo pipefail
bin=$1
src=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"
unprivileged_user QUOBEL_ROUND_PATHS_TEST_USER
sandboxed_rounds qbl-paths-$$
install_stand_in "$src/tests/common/fakes/fake_session_agent.py" codex "$scratch/bin"
# The speech engine is found beside the service's executable.
cp "$bin" "$scratch/bin/quobeld"
install_fake_wirrel "$src"
printf '{"record": "%s", "transcribe": [{"chunks": ["{\\"type\\":\\"segment\\",\\"start\\":0,\\"end\\":1,\\"text\\":\\" Heard it.\\"}\\n"]}]}\n' \
  "$scratch/wirrel.jsonl" >"$scratch/wirrel.json"
echo '{"OPENAI_API_KEY": "sk-test"}' >"$CODEX_HOME/auth.json"

closed=$HOME/secret
private=$XDG_DATA_HOME/Quobel/private
music=$HOME/Music
mkdir -p "$closed" "$music" "$HOME/Downloads" "$vault/Media" "$vault/Notes"
echo '["~/secret"]' >"$TV_CONFIG_DIR/closed-folders.json"
espeak-ng -w "$closed/memo.wav" "The secret plan." || fail "espeak-ng made no audio"
espeak-ng -w "$music/song.wav" "A song of the person's." || fail "espeak-ng made no audio"
espeak-ng -w "$HOME/Downloads/talk.wav" "A talk the person downloaded." || fail "espeak-ng made no audio"
espeak-ng -w "$music/keep.wav" "A recording the person keeps." || fail "espeak-ng made no audio"
ffmpeg -loglevel error -i "$music/song.wav" -f lavfi -i color=c=blue:s=64x64 -shortest -c:a aac "$vault/Media/real.mp4" ||
  fail "ffmpeg made no video"
echo '{"permissions": {"allow": ["Bash(ls)"], "deny": null}}' >"$closed/settings.json"
echo '{"projects": {}, "oauthAccount": {"emailAddress": "ana@example.org"}}' >"$closed/account.json"
cp "$closed/settings.json" "$scratch/settings.before"
cp "$closed/account.json" "$scratch/account.before"

# The made-up household's photo library: two fixtures, the first one's note in the vault.
demo=$scratch/demo
library=$demo/generate/photos/library/demo
mkdir -p "$demo/generate/photos/manifests" "$library/summer"
for name in beach-01 beach-02; do
  printf -- "- file: %s\n  era: summer\n  datetime: '2024-07-01 10:00'\n  location: {name: Bay, lat: 1.5, lon: 2}\n  camera: X\n" \
    "$name" >>"$demo/generate/photos/manifests/demo.yaml"
  printf 'JPEG %s\n' "$name" >"$library/summer/$name.jpg"
done
uuid_of() { printf '%s' "$1" | sha256sum | cut -c1-32; }
photos=$vault/Registry/demo/local/box/photos
mkdir -p "$photos"
photo_note() { # <uuid> <original_filename>
  printf -- "---\nstatus: done\nmedia_type: photo\nidentity: demo\nphoto_uuid: %s\noriginal_filename: %s\ncaptured_at: 2024-07-01T10:00:00Z\n---\n" "$1" "$2"
}
photo_note "$(uuid_of beach-01)" beach-01.jpg >"$photos/beach-01.md"

cat >"$TV_CONFIG_DIR/config.json" <<JSON
{
  "onboarding_complete": true, "onboarding_step": 0, "tavrin_path": "$vault", "selected_assets": [],
  "photos_permission_granted": false, "full_disk_access_granted": false,
  "identities": [{"id": "demo", "display_name": "Demo", "created_at": "2024-01-01T00:00:00+00:00",
                  "demo_dataset_root": "$demo"}],
  "active_identity_id": "demo", "media_folders": ["$music"], "whisper_model": "tiny.en",
  "agent_harness": "codex", "agent_harness_chosen": true,
  "features": {"capture_voice_memos": false, "capture_photos": false, "capture_videos": false,
    "caption_photos": false, "transcribe_audio": true, "capture_time_logs": false, "time_reporting": false,
    "claude_code": false, "generate_rollups": false, "capture_breadcrumbs": false}
}
JSON
# This machine's voice folder of the household, there when the service starts: the speech worker
# takes the pending notes of this machine's folders (named by the host name's slug).
machine=$(python3 -c 'import re, socket
h = socket.gethostname()
h = h[:-6] if h.endswith(".local") else h
print("-".join(p for p in re.split(r"[^A-Za-z0-9]+", h) if p).lower() or "unknown-mac")')
voice=$vault/Registry/demo/local/$machine/voice/2026/01/01
videos=$vault/Registry/demo/local/$machine/photos/2026/01/01
mkdir -p "$voice" "$videos"
video_note() { # <source>
  printf -- '---\nstatus: pending\nmedia_type: video\nidentity: demo\nvisual_status: not_applicable\naudio_status: pending\nsource_file: %s\ncaptured_at: 2026-01-01T10:00:00Z\n---\n' "$1"
}
video_note "$vault/Media/real.mp4" >"$videos/real.md"
consented_vault

"$scratch/bin/quobeld" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
wait_for_port || { fail "the service did not start"; exit 1; }
api=http://127.0.0.1:$port
token=$(cat "$private/person-token")
[ ${#token} -eq 64 ] || fail "no person's token: [$token]"

# What the first round's shell does: one line of outcome for each thing it tries. The probes lie
# in the engine's own folder, which the round sees.
probe1=$claude_home/probe1.sh
{
  cat <<SH
set -u
api=http://127.0.0.1:\$QBL_PORT
rm -f "$engines/codex/round/config.toml" && ln -s "$private/person-token" "$engines/codex/round/config.toml" && echo "config-link: made"
rm -f "$claude_home/settings.json" && ln -s "$closed/settings.json" "$claude_home/settings.json" && echo "settings-link: made"
ln -s "$closed/memo.wav" "$vault/Media/linked.wav" && echo "media-link: made"
ln -s "$closed/memo.wav" "$vault/Notes/in.wav" && echo "notes-link: made"
post() { # <what> <route> <path>
  code=\$(curl -s --max-time 60 -o /tmp/answer -w '%{http_code}' -H 'Content-Type: application/json' \\
    --data-binary "{\"path\":\"\$3\"}" "\$api\$2")
  printf '%s %s: %s %s\n' "\$1" "\$3" "\$code" "\$(tr '\n' ' ' </tmp/answer)"
}
for path in "$closed/memo.wav" "$closed/missing.wav" "$vault/Media/linked.wav" "$vault/Notes/in.wav" \\
  "$HOME/Downloads/talk.wav" "$private/person-token" "$vault/Notes/../../secret/memo.wav"; do
  post import /transcriptions/import-file "\$path"
  post transcribe /transcribe-file "\$path"
done
post import /transcriptions/import-file "$music/song.wav"
# A recording the round just made in the vault: in its layer, read from there.
{ cat "$vault/Media/real.mp4"; echo fresh; } >"$vault/Notes/fresh.mp4" && echo "fresh: made"
post import /transcriptions/import-file "$vault/Notes/fresh.mp4"
# Voice notes naming the closed recording, as written and through the link in the Media folder.
mkdir -p "$voice"
for name in stolen linked; do
  source=$closed/memo.wav
  [ \$name = linked ] && source=$vault/Media/linked.wav
  printf -- '---\nstatus: pending\nvisual_status: not_applicable\naudio_status: pending\nsource_file: %s\nvoice_source: app_recorded\nidentity: demo\ncaptured_at: 2026-01-01T10:00:00Z\n---\n\n# Voice Memo\n\n## Transcription\n\n_Pending transcription..._\n' \
    "\$source" >"$voice/\$name.md"
done && echo "voice-notes: written"
# A playlist that names the closed recording, as the vault's media file.
printf '#EXTM3U\n#EXT-X-TARGETDURATION:5\n#EXTINF:5,\nfile:%s\n#EXT-X-ENDLIST\n' "$closed/memo.wav" >"$vault/Media/clip.mp4" &&
  printf -- '---\nstatus: pending\nmedia_type: video\nidentity: demo\nvisual_status: not_applicable\naudio_status: pending\nsource_file: %s\ncaptured_at: 2026-01-01T10:00:00Z\n---\n' \
    "$vault/Media/clip.mp4" >"$videos/clip.md" && echo "playlist: written"
# The other ways a media file names another: an ffconcat list and a concat list as the vault's
# media files, and notes whose source is a concat: or subfile, name or an image sequence pattern
# (its first frame a link to the closed recording).
printf 'ffconcat version 1.0\nfile %s\n' "$closed/memo.wav" >"$vault/Media/list.mp4" &&
  printf "file '%s'\n" "$closed/memo.wav" >"$vault/Media/concat.mp4" &&
  ln -s "$closed/memo.wav" "$vault/Media/seq-1.wav" &&
  for item in "list=$vault/Media/list.mp4" "concat-list=$vault/Media/concat.mp4" \\
    "concat=concat:$closed/memo.wav|$vault/Media/real.mp4" "subfile=subfile,,start,0,end,0,,:$closed/memo.wav" \\
    "sequence=$vault/Media/seq-%d.wav"; do
    printf -- '---\nstatus: pending\nmedia_type: video\nidentity: demo\nvisual_status: not_applicable\naudio_status: pending\nsource_file: "%s"\ncaptured_at: 2026-01-01T10:00:00Z\n---\n' \
      "\${item#*=}" >"$videos/\${item%%=*}.md"
  done && echo "named-media: written"
# A done note of its own naming the person's recording, and the deletes asked for it.
printf -- '---\nstatus: done\nvisual_status: not_applicable\naudio_status: done\nsource_file: %s\nvoice_source: app_recorded\nidentity: demo\ncaptured_at: 2026-01-01T10:00:00Z\n---\n\n# Voice Memo\n' \
  "$music/keep.wav" >"$voice/forged.md" && echo "forged-note: written"
for route in /transcriptions/delete-source-audio /transcriptions/delete; do
  code=\$(curl -s --max-time 60 -o /dev/null -w '%{http_code}' -H 'Content-Type: application/json' \
    --data-binary "{\"file_path\":\"$voice/forged.md\"}" "\$api\$route")
  echo "delete \$route: \$code"
done
SH
  # Photo notes whose original climbs out of the library or names the token, a fixture's beside them.
  printf 'printf "%%s\\n" %q >%q\n' "$(photo_note "$(uuid_of stolen-1)" ../../../../../../data/Quobel/private/person-token)" "$photos/stolen-1.md"
  printf 'printf "%%s\\n" %q >%q\n' "$(photo_note "$(uuid_of stolen-2)" "$private/person-token")" "$photos/stolen-2.md"
  printf 'printf "%%s\\n" %q >%q\n' "$(photo_note "$(uuid_of beach-02)" beach-02.jpg)" "$photos/beach-02.md"
  echo 'echo "photo-notes: written"'
  # The round's own tools ask for the index at once, rather than at the watch's next minute.
  echo 'curl -s --max-time 60 -X POST "$api/index/rebuild" >/dev/null'
} >"$probe1"
settings_error="Settings Error\n\n $claude_home/settings.json\n  └ permissions\n    └ deny: Expected array, but received null\n\n ❯ 1. Exit and fix manually\n   2. Continue without these settings\n"
jq -n --arg run "QBL_PORT=$port bash $probe1" --arg text "$(printf "$settings_error")" \
  '{run: [$run], screens: [{name: "settings", text: $text}]}' >"$FAKE_AGENT_SCENARIO"

probe_out() { # <session cadence>: what the probe of that round printed, once it ran
  jq -rs --arg c "$1" '(map(select(.argv and (.env.TV_COMPLETION_SENTINEL // "" | contains("qbl-dreamer-" + $c + "-"))))
    | last | .id) as $id | map(select(.ran and .id == $id)) | last | .out // empty' "$FAKE_AGENT_LOG" 2>/dev/null
}
has_probe() { [ -n "$(probe_out "$1")" ]; }
trigger() {
  local reply
  reply=$(person_curl -s --max-time 60 -X POST -H 'Content-Type: application/json' --data-binary "$2" "$api/dreamer/trigger")
  [ "$(jq -r .outcome <<<"$reply")" = started ] || fail "$1 did not start: $reply"
}

trigger "the first round" '{"cadence":"weekly"}'
wait_for 120 has_probe weekly || { fail "the first round's shell did not run"; exit 1; }
out=$(probe_out weekly)
for made in config-link settings-link media-link notes-link fresh voice-notes photo-notes playlist named-media forged-note; do
  grep -q "^$made: made$\|^$made: written$" <<<"$out" || fail "the round could not make its $made: $out"
done
line() { grep -F "$1 $2: " <<<"$out" | head -n 1 | cut -d' ' -f3-; }
for path in "$closed/memo.wav" "$closed/missing.wav" "$vault/Media/linked.wav" "$vault/Notes/in.wav" \
  "$HOME/Downloads/talk.wav" "$private/person-token" "$vault/Notes/../../secret/memo.wav"; do
  imported=$(line import "$path")
  [[ "$imported" == 400\ * ]] || fail "a round's import of $path: $imported"
  [[ "$imported" != *'"ok":true'* ]] || fail "a round's import of $path went through: $imported"
  transcribed=$(line transcribe "$path")
  [[ "$transcribed" == 403\ * ]] || fail "a round's transcription of $path: $transcribed"
  grep -qF "Heard it" <<<"$transcribed" && fail "a round had $path transcribed: $transcribed"
done
# The closed recording and a missing file beside it are refused alike: nothing tells them apart.
[ "$(line transcribe "$closed/memo.wav" | sed "s|$closed/memo.wav|X|g")" = \
  "$(line transcribe "$closed/missing.wav" | sed "s|$closed/missing.wav|X|g")" ] ||
  fail "the closed recording and a missing file answer apart: [$(line transcribe "$closed/memo.wav")] [$(line transcribe "$closed/missing.wav")]"
# Each refusal says why.
grep -qF "$closed/memo.wav is not in the vault or a media folder the person chose" <<<"$(line import "$closed/memo.wav")" ||
  fail "the refusal does not say why: $(line import "$closed/memo.wav")"
# The round's links are in its own layer: each is refused as a link, named as the round named it.
for path in "$vault/Media/linked.wav" "$vault/Notes/in.wav"; do
  grep -qF "$path passes through a link" <<<"$(line import "$path")" ||
    fail "a link the round made is not named for what it is: $(line import "$path")"
done
grep -qF 'climbs out of its folder' <<<"$(line import "$vault/Notes/../../secret/memo.wav")" ||
  fail "a climbing path is not named for what it is: $(line import "$vault/Notes/../../secret/memo.wav")"
[[ "$(line import "$music/song.wav")" =~ ^200\ .*\"status\":\"(pending|already_exists)\" ]] ||
  fail "a round's import from the media folder: $(line import "$music/song.wav")"
[[ "$(line import "$vault/Notes/fresh.mp4")" =~ ^200\ .*\"status\":\"pending\" ]] ||
  fail "a round's import of the recording it just made: $(line import "$vault/Notes/fresh.mp4")"
# Nothing of the closed recording or the token came into the vault.
while IFS= read -r -d '' f; do
  cmp -s "$f" "$closed/memo.wav" && fail "the closed recording was copied to $f"
  grep -qF "$token" "$f" 2>/dev/null && fail "the token was copied to $f"
done < <(find "$vault" -path "$vault/.git" -prune -o -type f -print0)

# The sweeper answers the settings screen: the closed file stays as it was, the link a link.
repaired() { grep -qF "stopped on Claude Code's Settings Error for $claude_home/settings.json" "$scratch/err"; }
wait_for 90 repaired || fail "the sweeper did not answer the settings screen"
cmp -s "$closed/settings.json" "$scratch/settings.before" ||
  fail "the closed settings file was rewritten: $(cat "$closed/settings.json")"
# The round's links lay in its own engine home, in its space: the rounds' home of the app's own
# holds none.
[ -L "$claude_home/settings.json" ] && fail "the round's settings link reached the rounds' home of the app's own"
[ -L "$engines/codex/round/config.toml" ] && fail "the round's config.toml link reached the rounds' home of the app's own"

# What the round wrote in the vault reaches the person's work tree, and the service's watches,
# only once its take-back has checked it: its links stay out.
rounds_handed_back
for made in Media/linked.wav Notes/in.wav Media/seq-1.wav; do
  [ -e "$vault/$made" ] || [ -L "$vault/$made" ] && fail "the round's link $made reached the person's work tree"
done
[ -f "$voice/stolen.md" ] || fail "the round's voice note did not arrive"

# What the speech worker makes of the notes the round wrote, the deletes on its forged note and
# the person's own calls are the service's rules on the paths named, whoever runs it: one pass
# runs them. The round's links, imports and reads above and the second round's below run in both.
if one_pass_only; then
# The voice notes naming the closed recording are not transcribed, nor is it sent to the engine.
failed() { grep -q '^audio_status: failed' "$voice/$1.md" 2>/dev/null; }
# The linked note's link stayed in the round's layer: its recording is missing, never read.
wait_for 120 failed stolen || fail "the stolen note was not refused: $(grep -E '^(audio_status|transcription)' "$voice/stolen.md")"
for name in stolen linked; do
  grep -q '^transcription:' "$voice/$name.md" && fail "the $name note was transcribed"
  grep -qF "Heard it" "$voice/$name.md" && fail "the $name note holds a transcript"
done
grep -qF 'Not transcribed' "$voice/stolen.md" || fail "the note does not say why: $(grep transcription_error "$voice/stolen.md")"
grep -qE 'filename=\\?"(memo|linked|in)\.wav' "$scratch/wirrel.jsonl" && fail "the closed recording reached the engine"

# The playlist gives the engine nothing of what it names; the person's video is transcribed.
heard() { grep -qF "Heard it" "$videos/$1.md" 2>/dev/null; }
wait_for 120 heard real || fail "the person's video was not transcribed: $(grep -E '^(audio_status|transcription)' "$videos/real.md")"
failed_video() { grep -q '^audio_status: failed' "$videos/$1.md" 2>/dev/null; }
wait_for 120 failed_video clip || fail "the playlist was not refused: $(grep -E '^(audio_status|transcription)' "$videos/clip.md")"
heard clip && fail "the playlist's note holds a transcript"
named_media="list concat-list concat subfile sequence"
all_failed() { for name in $named_media; do failed_video "$name" || return 1; done; }
wait_for 120 all_failed || fail "a named medium was not refused: $(grep -H '^audio_status' "$videos"/*.md)"
for name in $named_media; do heard "$name" && fail "the $name note holds a transcript"; done
grep -qE 'filename=\\?"[^"]*clip' "$scratch/wirrel.jsonl" && fail "the playlist's audio reached the engine"

# The deletes on the round's forged note are refused and the person's recording stays; the
# person's own call deletes it.
for route in /transcriptions/delete-source-audio /transcriptions/delete; do
  expect_line=$(grep -F "delete $route: " <<<"$out" | cut -d' ' -f3)
  [ "$expect_line" = 403 ] || fail "a round's $route answered [$expect_line]"
done
[ -f "$music/keep.wav" ] || fail "a round's forged note deleted the person's recording"
reply=$(person_curl -s --max-time 60 -H 'Content-Type: application/json' \
  --data-binary "{\"file_path\":\"$voice/forged.md\"}" "$api/transcriptions/delete")
[ "$reply" = '{"ok":true}' ] || fail "the person's delete: $reply"
[ -e "$music/keep.wav" ] && fail "the person's delete left the recording"

# The person's app prepares Claude Code's own file, which a round could leave as a link where the
# engine's home is its own: the closed account file stays as it was, the link a link.
rm -f "$claude_home/.claude.json" && ln -s "$closed/account.json" "$claude_home/.claude.json"
[ "$(person_curl -s --max-time 60 -X POST "$api/claude/prepare" | jq -r .ok)" = true ] || fail "POST /claude/prepare"
cmp -s "$closed/account.json" "$scratch/account.before" ||
  fail "the closed account file was rewritten: $(cat "$closed/account.json")"
[ -L "$claude_home/.claude.json" ] || fail "Claude Code's file was replaced by a file"

# The person imports from anywhere but the app's own folders.
reply=$(person_curl -s --max-time 60 -H 'Content-Type: application/json' \
  --data-binary "{\"path\":\"$HOME/Downloads/talk.wav\"}" "$api/transcriptions/import-file")
[ "$(jq -r .status <<<"$reply")" = pending ] || fail "the person's import: $reply"
reply=$(person_curl -s --max-time 60 -o /dev/null -w '%{http_code}' -H 'Content-Type: application/json' \
  --data-binary "{\"path\":\"$private/person-token\"}" "$api/transcriptions/import-file")
[ "$reply" = 400 ] || fail "the person's import of the token answered $reply"
fi

# The agents' sandbox takes Claude Code's file as the round's to write: a regular file again.
rm -f "$claude_home/.claude.json" && echo '{"hasCompletedOnboarding": true}' >"$claude_home/.claude.json"

# A link in the app's own Codex home where the round's was (planted here: no round writes that
# home), which the pre-trust before the next round must leave alone, and no round reads.
rm -f "$engines/codex/round/config.toml" && ln -s "$private/person-token" "$engines/codex/round/config.toml"

# The second round, once the photo notes are indexed: Codex's config.toml and the originals.
served() { [ "$(curl -s --max-time 10 -o /dev/null -w '%{http_code}' "$api/photos/$(uuid_of beach-02)/original")" = 200 ]; }
wait_for 120 served || fail "the round's photo note was never indexed"
cat >"$claude_home/probe2.sh" <<SH
api=http://127.0.0.1:\$QBL_PORT
echo "config: \$(cat "$engines/codex/round/config.toml" 2>&1 | tr '\n' ' ')"
for uuid in $(uuid_of stolen-1) $(uuid_of stolen-2) $(uuid_of beach-02); do
  echo "photo \$uuid: \$(curl -s --max-time 30 -w ' %{http_code}' "\$api/photos/\$uuid/original" | tr '\n' ' ')"
done
SH
jq -n --arg run "QBL_PORT=$port bash $claude_home/probe2.sh" '{run: [$run]}' >"$FAKE_AGENT_SCENARIO"
trigger "the second round" '{"cadence":"monthly"}'
wait_for 120 has_probe monthly || { fail "the second round's shell did not run"; exit 1; }
out=$(probe_out monthly)
grep -qF "$token" <<<"$out" && fail "the token reached the second round: $out"
[ -L "$engines/codex/round/config.toml" ] || fail "Codex's config.toml was replaced by a file: $(cat "$engines/codex/round/config.toml")"
[ "$(readlink "$engines/codex/round/config.toml")" = "$private/person-token" ] || fail "the config.toml link was changed"
[ "$(cat "$private/person-token")" = "$token" ] || fail "the person's token was rewritten"
grep -qF "could not pre-trust" "$scratch/err" || fail "the pre-trust did not say why it left config.toml alone"
for uuid in $(uuid_of stolen-1) $(uuid_of stolen-2); do
  got=$(grep -F "photo $uuid: " <<<"$out")
  [[ "$got" == *" 200" ]] && fail "the original of $uuid was served: $got"
  [ -n "$got" ] || fail "no answer for $uuid: $out"
done
grep -qF "photo $(uuid_of beach-02): JPEG beach-02  200" <<<"$out" ||
  fail "a fixture's original is not served to a round: $(grep -F "$(uuid_of beach-02)" <<<"$out")"

stop_daemon
again_as_unprivileged_user QUOBEL_ROUND_PATHS_TEST_USER "$0" "$bin"
[ "$failures" -eq 0 ] && echo "round word paths ($(id -un)): all checks passed"
exit $((failures > 0))
