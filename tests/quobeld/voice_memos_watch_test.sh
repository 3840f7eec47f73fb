#!/usr/bin/env bash
# The Voice Memos live watch against `quobeld daemon` with the stand-in speech engine beside a
# copy of the executable: ffmpeg writes a spoken recording as fragmented m4a in real time into
# Capture/<uuid>/, a start publishes the recording and the transcription as it grows, and the
# chunks the engine gets follow each other without a gap. Once the file moves to Recordings/
# the watch ends by itself and files a pending note with "<stem>.live.txt" beside it; its
# private working folder is gone. Also: capture off refuses, a second start is refused, the
# routes that report on the Capture folder.
set -uo pipefail
bin=$1
src=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"

for tool in ffmpeg espeak-ng curl python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done

export XDG_RUNTIME_DIR=$scratch/run
mkdir -p "$XDG_RUNTIME_DIR" "$scratch/bin"
chmod 700 "$XDG_RUNTIME_DIR"
cp "$bin" "$scratch/bin/quobeld"
cat >"$scratch/wirrel.json" <<JSON
{"record": "$scratch/wirrel.jsonl", "record_body": false,
 "transcribe": [{"chunks": ["{\"type\":\"result\",\"text\":\" spoken words \"}\n"]}]}
JSON
install_fake_wirrel "$src"

recordings="$HOME/Library/Group Containers/group.com.apple.VoiceMemos.shared/Recordings"
capture="$recordings/Capture"
write_onboarded_config '"whisper_model": "tiny.en", "features": {"capture_voice_memos": false}'

"$scratch/bin/quobeld" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
wait_for_port || { fail "the service did not come up"; exit 1; }
api=http://127.0.0.1:$port
post() { curl -s --max-time 120 -X POST "$api$1"; }
get() { curl -s --max-time 30 "$api$1"; }
expect() { [ "$2" = "$3" ] || fail "$1: got $2, expected $3"; }

# Capture off: the start refuses, the recording check reads nothing.
expect "start with capture off" "$(post /voice-memos/watch/start)" \
  '{"error":"Apple Voice Memos capture is disabled for this vault — refusing to watch","ok":false}'
expect "recording with capture off" "$(get /voice-memos/recording)" '{"file_path":null,"is_recording":false,"ok":true}'
expect "access without the folder" "$(get /voice-memos/access)" '{"accessible":false,"ok":true}'
expect "rescan" "$(post /voice-memos/rescan)" \
  '{"ok":true,"ran":false,"reason":"the voice watcher is not running for this vault (Voice Memos capture is off, or there is no Voice Memos folder)"}'
expect "stop without a watch" "$(post /voice-memos/watch/stop)" '{"ok":true}'
expect "stop again" "$(post /voice-memos/watch/stop)" '{"ok":true}'

write_onboarded_config '"whisper_model": "tiny.en", "features": {"capture_voice_memos": true}'
mkdir -p "$capture"
expect "access with the folder" "$(get /voice-memos/access)" '{"accessible":true,"ok":true}'
expect "recording in an empty Capture folder" "$(get /voice-memos/recording)" \
  '{"file_path":null,"is_recording":false,"ok":true}'

curl -sN --max-time 180 "$api/progress" >"$scratch/sse" &
sse=$!

env -u XDG_RUNTIME_DIR espeak-ng -s 150 -w "$scratch/speech.wav" "This is a memo recorded while the watch listens. \
It goes on for a while, so that the watch cuts several pieces of it and sends each to the speech \
engine. One, two, three, four, five, six, seven, eight, nine, ten, eleven, twelve. \
The end comes after a few more words, and then the recording stops." || fail "espeak-ng made no audio"
name="20240317 093000-5E2F1A3B.m4a"
mkdir -p "$capture/6F1C0A52-0C7E-4C55-9D1B-3A1E2F4B5C6D"
live_file="$capture/6F1C0A52-0C7E-4C55-9D1B-3A1E2F4B5C6D/$name"
env -u XDG_RUNTIME_DIR ffmpeg -nostdin -hide_banner -loglevel error -re -i "$scratch/speech.wav" -c:a aac \
  -movflags frag_keyframe+empty_moov+default_base_moof -frag_duration 500000 -flush_packets 1 -f mp4 "$live_file" &
writer=$!
wait_for 10 test -s "$live_file" || fail "ffmpeg wrote nothing"

expect "start" "$(post /voice-memos/watch/start)" '{"ok":true}'
expect "second start" "$(post /voice-memos/watch/start)" '{"error":"Already watching Voice Memos","ok":false}'
recording=$(get /voice-memos/recording)
expect "recording while it records" "$recording" \
  "$(python3 -c 'import json,sys; print(json.dumps({"file_path": sys.argv[1], "is_recording": True, "ok": True}, separators=(",", ":"), ensure_ascii=False))' "$live_file")"

work_dir() { find "$XDG_RUNTIME_DIR" -maxdepth 1 -name 'quobel-voice-memos-*' -perm 700 | grep -q .; }
wait_for 10 work_dir || fail "no private working folder while the watch runs: $(ls -la "$XDG_RUNTIME_DIR")"
wait "$writer" || fail "ffmpeg stopped with an error"
total=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$live_file")
# Once a poll has measured the whole recording with less than a chunk left over, everything
# that will be cut is cut; then Voice Memos moves the finished recording out of Capture.
caught_up() {
  python3 - "$scratch/sse" "$total" <<'PY'
import json, sys
total = float(sys.argv[2])
for line in open(sys.argv[1], encoding="utf-8"):
    if line.startswith('data: {"event":"voice-memos-transcription"'):
        p = json.loads(line[6:])["payload"]
        if p["current_duration"] >= total - 0.1 and p["transcribed_seconds"] >= total - 5:
            sys.exit(0)
sys.exit(1)
PY
}
wait_for 60 caught_up || fail "the watch did not measure the whole recording"
mv "$live_file" "$recordings/$name"
rmdir "$capture/6F1C0A52-0C7E-4C55-9D1B-3A1E2F4B5C6D"

grep_stopped() { grep -q "^event: voice-memos-watching-stopped" "$scratch/sse"; }
wait_for 60 grep_stopped || fail "no voice-memos-watching-stopped"
# The service's own session files folder lives there too and is not the watch's.
leftover=$(find "$XDG_RUNTIME_DIR" -mindepth 1 -not -path "$XDG_RUNTIME_DIR/tavrin-sessions" | head -n 5)
[ -z "$leftover" ] || fail "the working folder is not empty: $leftover"
end_own "" "$sse"
wait "$sse" 2>/dev/null

python3 - "$scratch/sse" "$scratch/wirrel.jsonl" "$total" "$live_file" <<'PY' || fail "events and chunks"
import json, os, sys
sse, record, total, live_file = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4]
events, name = [], None
for line in open(sse, encoding="utf-8"):
    line = line.rstrip("\n")
    if line.startswith("event: "):
        name = line[7:]
    elif line.startswith("data: ") and name:
        events.append((name, json.loads(line[6:])["payload"]))
        name = None
problems = []
status = [p for n, p in events if n == "voice-memos-status"]
if {"file_path": live_file, "is_recording": True} not in status:
    problems.append("no voice-memos-status naming the recording: %s" % status[:3])
if status and status[-1] != {"file_path": None, "is_recording": False}:
    problems.append("the last status is not 'no recording': %s" % status[-1])
texts = [p for n, p in events if n == "voice-memos-transcription" and p["partial_text"]]
if len(texts) < 2:
    problems.append("fewer than two transcribed chunks: %s" % texts)
ends = [p["transcribed_seconds"] for p in texts]
bodies = [r["body"] for r in map(json.loads, open(record)) if r.get("path") == "/v1/audio/transcriptions"]
if len(bodies) != len(texts):
    problems.append("%d chunks sent, %d transcribed" % (len(bodies), len(texts)))
# 16 kHz mono 16-bit WAV: 32000 bytes a second; the form and WAV headers add well under 0.05 s.
previous_end = 0.0
for i, (end, body) in enumerate(zip(ends, bodies)):
    start = end - (body - 44) / 32000.0
    if start > previous_end + 0.25:
        problems.append("gap before chunk %d: it starts at %.2f s, the text so far ends at %.2f s" % (i, start, previous_end))
    if i == 0 and abs(start) > 0.25:
        problems.append("the first chunk starts at %.2f s" % start)
    previous_end = end
if ends and ends[-1] < total - 5.1:
    problems.append("the chunks end at %.2f s of %.2f s" % (ends[-1], total))
stopped = [p for n, p in events if n == "voice-memos-watching-stopped"]
if len(stopped) != 1:
    problems.append("%d stopped events" % len(stopped))
else:
    note, text = stopped[0]["asset_path"], stopped[0]["text"]
    if text != " ".join(["spoken words"] * len(texts)):
        problems.append("transcript %r" % text)
    if not note or not os.path.isfile(note):
        problems.append("no note: %r" % note)
    else:
        live = note[:-3] + ".live.txt"
        if not os.path.isfile(live) or open(live, encoding="utf-8").read() != text:
            problems.append("live transcript %r" % live)
        body = open(note, encoding="utf-8").read()
        for want in ("status: pending", "audio_status: pending", "voice_source: apple_voice_memos",
                     "source_file: 20240317 093000-5E2F1A3B.m4a", "registry_source: cloud",
                     "# Voice Memo\n\n## Transcription\n\n" + text):
            if want not in body:
                problems.append("the note lacks %r: %s" % (want, body))
        if "/voice/2024/03/17/20240317 093000-" not in note:
            problems.append("note path %s" % note)
if "registry-updated" not in [n for n, _ in events] or "timeline-updated" not in [n for n, _ in events]:
    problems.append("no registry-updated and timeline-updated")
for p in problems:
    print(p, file=sys.stderr)
sys.exit(1 if problems else 0)
PY

# After the finish a new start is taken again; a stop ends it with nothing to file.
curl -sN --max-time 60 "$api/progress" >"$scratch/sse2" &
sse=$!
expect "start after the finish" "$(post /voice-memos/watch/start)" '{"ok":true}'
expect "stop" "$(post /voice-memos/watch/stop)" '{"ok":true}'
grep_stopped2() { grep -qF '"payload":{"asset_path":null,"text":""}' "$scratch/sse2"; }
wait_for 30 grep_stopped2 || fail "the stopped watch did not end empty: $(cat "$scratch/sse2")"
end_own "" "$sse"
wait "$sse" 2>/dev/null

kill -INT "$pid"
wait_exit 30
[ "$rc" = 0 ] || fail "SIGINT: exit code $rc, expected 0"
[ "$failures" = 0 ] && echo "PASS"
exit "$failures"
