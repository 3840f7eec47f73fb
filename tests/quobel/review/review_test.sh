#!/usr/bin/env bash
# The review window's commands and problem reports, through the page bridge. First against the
# stand-in service, which records every request: a steer's note to the money round, blank words
# posting nothing, a report's description with its context line, a refusal naming the clock, a
# screenshot too long to send, a follow-up carrying the person's stamp, and each report the
# person's stamp over what it sends. Then against the real
# `quobeld daemon` with the report endpoint's stand-in behind it: drafts of the vault (kind, text,
# a stamp that moves with a rewrite, the names and places refused), their images, a link into
# `campaigns`, the preview of a report and a report the endpoint receives signed.
# Screenshots and replies: review-stand-in, review-real and report-real (.png, .json).
# Usage: review_test.sh <quobel executable> <quobeld executable> <desktop/web folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../screens_lib.sh" "$@"

screens_vault
replies='{"replies": {
  "POST /dreamer/trigger": {"text": "{\"ok\": true, \"outcome\": \"started\"}"},
  "POST /bug-report/submit": [
    {"text": "{\"ok\": true, \"status\": 201}"},
    {"text": "{\"ok\": false, \"error\": \"server returned 401 Unauthorized: TimeStamp outside the window\"}"},
    {"text": "{\"ok\": true, \"status\": 201}"}],
  "POST /troubleshoot/follow-up": {"text": "{\"ok\": true, \"session_name\": \"qbl-report-follow-up-v1\"}"}}}'
start_stand_in_service "$replies"
start_app
run_screens "$here/review.mjs" stand-in "$log"
stop_app_and_service
# The follow-up's stamp is the person's, over the reference the report named.
key=$XDG_DATA_HOME/Quobel/private/person-stamp.key
[ -f "$key" ] || fail "the app made no stamp key"
want=$(python3 -c 'import hashlib, hmac, sys
print(hmac.new(open(sys.argv[1], "rb").read(), b"report-follow-up\nr-42", hashlib.sha256).hexdigest())' "$key")
got=$(jq -r 'select(.path == "/troubleshoot/follow-up") | .body | fromjson | .stamp' "$stand_in_record")
[ "$got" = "$want" ] || fail "follow-up stamp: got [$got], want [$want]"
# Each report carries the person's stamp over exactly the values it sends, and its own time.
python3 - "$key" "$stand_in_record" <<'PY' || fail "a report without the person's stamp over what it sends"
import hashlib, hmac, json, sys
key = open(sys.argv[1], "rb").read()
part = lambda v: "-\n" if v is None else "%d:%s\n" % (len(v.encode()), v)
times = []
for line in open(sys.argv[2], encoding="utf-8"):
    request = json.loads(line)
    if request.get("path") != "/bug-report/submit":
        continue
    body = json.loads(request["body"])
    text = "bug-report\n" + part(body["approved_at"]) + "".join(
        part(body.get(k)) for k in ("description", "reporter_email", "screenshot_jpeg_base64", "report_ref"))
    if hmac.new(key, text.encode(), hashlib.sha256).hexdigest() != body.get("stamp"):
        sys.exit("stamp of %r" % body.get("description"))
    times.append(body["approved_at"])
if len(times) != 4 or len(set(times)) != 4:
    sys.exit("times %r" % times)
PY

# The real service, its reports going to the endpoint's stand-in.
endpoint_key=5eed5eed0123456789abcdef0123456789abcdef0123456789abcdefc0ffee00
jq -n --arg key "$endpoint_key" --arg record "$work/endpoint.jsonl" \
  '{key: $key, record: $record, answer: {status: 201, body: "{\"id\":\"r-9\"}"}}' > "$work/endpoint.json"
python3 "$here/../../common/fakes/fake_bug_report_endpoint.py" "$work/endpoint.json" > "$work/endpoint.out" 2>&1 &
pids+=("$!")
wait_for "the report endpoint" 300 grep -qs '"port"' "$work/endpoint.out"
mkdir -p "$HOME/.config/Quobel"
jq -n --arg endpoint "http://127.0.0.1:$(jq -r .port "$work/endpoint.out")" --arg key "$endpoint_key" \
  '{endpoint: $endpoint, signing_key: $key}' > "$HOME/.config/Quobel/bug-report.json"
chmod 600 "$HOME/.config/Quobel/bug-report.json"

screens_vault
mkdir -p "$vault/Notes/drafts" "$vault/Notes/campaigns" "$work/outside"
printf '# May letter\n\n![receipt](my%%20pic.PNG)\n' > "$vault/Notes/drafts/letter.md"
printf '<p>page</p>' > "$vault/Notes/drafts/page.html"
printf 'x' > "$vault/Notes/drafts/notes.MD"
printf 'x' > "$vault/Notes/drafts/.md"
mkdir -p "$vault/Notes/drafts/x.md"
printf '# Moved\n' > "$vault/Notes/campaigns/plan.md"
printf 'not yours\n' > "$work/outside/secret.md"
python3 - "$vault/Notes/drafts" "$work/outside" <<'PY'
import base64, sys, zlib, struct
d, outside = sys.argv[1], sys.argv[2]
def png(w, h):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\0" + b"\x22\xaa\x66" * w for _ in range(h))
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
open(d + "/my pic.PNG", "wb").write(png(4, 3))
open(d + "/old.bmp", "wb").write(b"BM" + b"\0" * 60)
open(d + "/big.png", "wb").write(png(1, 1) + b"\0" * (16 * 1024 * 1024))
open(d + "/empty.png", "wb").write(b"")
open(outside + "/secret.png", "wb").write(png(1, 1))
PY
start_service
start_app
run_screens "$here/review.mjs" real "$vault" "$work/outside" "$work/endpoint.jsonl" "$log"
stop_app_and_service
echo "desktop review test passed"
