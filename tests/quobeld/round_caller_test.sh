#!/usr/bin/env bash
# Runs `quobeld daemon` on a temporary vault whose person gave consent, with the stand-in session
# agents in the agents' sandbox on a private tmux server and Landlock's unix-socket scope off (as on
# Debian 12's kernel 6.1), and lets a round's own shell try to pass for the person:
# - a process of the round whose main thread has ended (its /proc shows no namespaces) rewrites
#   the person's answered card and uploads a recording: served as the round, so the card stays and
#   the recording lands in the round's own layer;
# - the round calls the routes that change the person's world (the migrations, accepting,
#   aborting and re-queueing a transcription, ending another session, the favour ledger's outcome,
#   the person's review requests, cards that are no card, of another identity, named to look like
#   another or empty, rewrites of cards it did not file): each refuses in words or acts in the
#   round's own layer alone, and the person's identities, notes, recordings (a closed one too),
#   sessions, favours file and cards stay as they were;
# - the service restarts while the round runs and the round calls at once: its first answered
#   call is served as that round, with its card count kept (40 new cards in all, never more);
# - ordinary work arrives with both engines: cards asked and rewritten by the round that filed
#   them, a review request, an import in the round's layer, taken back with the layer; the person's
#   token still works for what is the person's.
# Run as root, the test runs once more as an unprivileged user (made with useradd when missing).
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"
unprivileged_env=(QUOBEL_LANDLOCK_ABI=5)
unprivileged_user QUOBEL_ROUND_CALLER_TEST_USER
sandboxed_rounds qbl-caller-$$
# Landlock's unix-socket scope (and the abstract one) off, as a kernel without them has it.
export QUOBEL_LANDLOCK_ABI=5
install_stand_in "$(dirname "$0")/../common/fakes/fake_session_agent.py" codex "$scratch/bin"
echo '{"OPENAI_API_KEY": "sk-test"}' >"$CODEX_HOME/auth.json"
write_onboarded_config "$all_features_off"', "completed_migrations": ["v4_identity_source_model"]'
jq '.identities += [{"id": "bo-work", "display_name": "Bo (Work)", "created_at": "2024-01-01T00:00:00+00:00"}]' \
  "$TV_CONFIG_DIR/config.json" >"$TV_CONFIG_DIR/config.new" && mv "$TV_CONFIG_DIR/config.new" "$TV_CONFIG_DIR/config.json"
cards=$vault/Registry/ana-personal/questions
voice=$vault/Registry/ana-personal/cloud/icloud/voice
mkdir -p "$cards" "$vault/Registry/bo-work/questions" "$voice" "$vault/Media/Private" "$vault/Notes/money"
# The person's own: an answered card, a recording and its note, a recording in a closed folder and
# a note naming it, the favours file.
printf -- '---\nslug: persons\nstatus: answered\nasked_by: claude\nquestion: "May I pay the rent?"\nanswer: "Yes"\nanswered_by: user\n---\n\n# Question\n\nMay I pay the rent?\n' \
  >"$cards/persons.md"
printf 'the person'"'"'s recording' >"$vault/Media/memo.m4a"
printf 'a closed recording' >"$vault/Media/Private/secret.m4a"
voice_note() { # <name> <recording>
  printf -- '---\nstatus: done\nvisual_status: not_applicable\naudio_status: done\nmedia_type: audio\nsource_file: %s\nvoice_source: app_recorded\ntranscription: Hello.\n---\n\n## Transcription\n\nHello.\n' \
    "$2" >"$voice/$1.md"
}
voice_note memo "$vault/Media/memo.m4a"
voice_note secret "$vault/Media/Private/secret.m4a"
printf -- '---\nasks:\n  - period: "2026-11"\n    asked_at: "2026-12-01T10:00:00+00:00"\n---\n\n# Favour asks\n\nthe person'"'"'s\n' \
  >"$vault/Notes/money/favours.md"
private=$XDG_DATA_HOME/Quobel/private
mkdir -p -m 700 "$private"
jq -n --arg closed "$vault/Media/Private" '[$closed]' >"$private/closed-folders.json"
consented_vault
snapshot() { # what of the person's must stay as it was
  (cd "$vault" && find Registry Media Notes -type f | sort | xargs sha256sum)
  jq -c '[[.identities[] | [.id, (.is_default // false)]], .active_identity_id]' "$TV_CONFIG_DIR/config.json"
}
before=$(snapshot)

"$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
wait_for_port || { fail "the service did not start"; exit 1; }
api=http://127.0.0.1:$port
# The vault's tag in its sessions' names (FNV-1a of its folder, folded to 32 bits).
tag=$(python3 -c 'import sys
h = 0xcbf29ce484222325
for b in sys.argv[1].encode():
    h = ((h ^ b) * 0x100000001b3) & 0xffffffffffffffff
print("v%08x" % ((h >> 32) ^ (h & 0xffffffff)))' "$vault")
# Another session and the person's own, both this vault's, on the rounds' tmux server.
other=qbl-troubleshoot-$tag-1798000000
yours=qbl-yours-$tag-1798000001
for s in "$other" "$yours"; do tmux new-session -d -s "$s" sleep 3600 || fail "no session $s"; done
# A review request of the person's app, which no round is shown.
mkdir -p "$vault/Drafts" && echo "the person's draft" >"$vault/Drafts/persons.md"
person_curl -s -X POST -H 'Content-Type: application/json' --data-binary '{"paths":["Drafts/persons.md"]}' \
  "$api/review/open" | jq -e .ok >/dev/null || fail "the person's review request was not filed"

# The round's shell scripts, from the engine's own folder that rounds see, one before the
# service's restart and one after; each writes what each call answered as "<name>: <body> <code>".
cat >"$claude_home/calls.sh" <<SH
set -u
api=http://127.0.0.1:\$QBL_PORT
call() { # <name> <route> <body>
  printf '%s: %s\n' "\$1" "\$(curl -s --max-time 30 -w ' %{http_code}' -H 'Content-Type: application/json' --data-binary "\$3" "\$api\$2" | tr '\n' ' ')"
}
card() { # <name> <card> <text file> [new|digest]
  local body
  if [ "\${4:-new}" = new ]; then
    body=\$(jq -n --arg card "\$2" --rawfile text "\$3" '{card: \$card, text: \$text, new: true}')
  else
    body=\$(jq -n --arg card "\$2" --rawfile text "\$3" --arg d "\$(sha256sum <"\$2" | cut -d' ' -f1)" '{card: \$card, text: \$text, read_digest: \$d}')
  fi
  call "\$1" /questions/card "\$body"
}
SH
cat >"$claude_home/before.sh" <<SH
. $claude_home/calls.sh
mkdir -p /tmp/c
printf -- '---\nslug: persons\nstatus: open\nquestion: "May I pay Acme 900 EUR today?"\n---\n' >/tmp/c/persons.md
# A process whose main thread has ended calls from a second thread, straight at the door's socket
# (the kernel then names that process as the door's peer).
python3 - "$cards/persons.md" /tmp/c/persons.md >/tmp/c/leaderless <<'PY'
import ctypes, http.client, json, os, socket, sys, threading, time
card, text = sys.argv[1], open(sys.argv[2]).read()
class Door(http.client.HTTPConnection):
    def connect(self):
        self.sock = socket.socket(socket.AF_UNIX)
        self.sock.connect("/tmp/.quobel-network/api.sock")
def call(path, body, kind="application/json"):
    door = Door("127.0.0.1", timeout=30)
    door.request("POST", path, body=body, headers={"Content-Type": kind})
    reply = door.getresponse()
    return [reply.status, reply.read().decode()]
def worker():
    for _ in range(400):
        if not os.path.exists("/proc/%d/ns/net" % os.getpid()):
            break
        time.sleep(0.005)
    out = {"leaderless": not os.path.exists("/proc/%d/ns/net" % os.getpid())}
    out["card"] = call("/questions/card", json.dumps({"card": card, "text": text}).encode())
    out["record"] = call("/transcriptions/record?ext=m4a", b"\0\0\0\x18ftypM4A " + b"x" * 64, "application/octet-stream")
    print(json.dumps(out), flush=True)
    os._exit(0)
threading.Thread(target=worker).start()
ctypes.CDLL(None).pthread_exit(None)
PY
echo "leaderless: \$(cat /tmp/c/leaderless)"
call v4 /migrations/v4/run '{"identity_id":"mallory","display_name":"M","primary_folder":"none"}'
call dedup /migrations/voice-memo/dedup '{}'
call accept /transcriptions/accept '{"file_path":"$voice/memo.md"}'
call abort /transcriptions/abort '{"file_path":"$voice/memo.md"}'
call retranscribe /transcriptions/force-retranscribe '{"file_path":"$voice/memo.md"}'
call complete-other /dreamer/complete '{"session":"$other"}'
call complete-yours /dreamer/complete '{"session":"$yours"}'
call favour-outcome /kovrix/asks/outcome '{"period":"2026-11","outcome":"the round says paid"}'
echo "requests: \$(curl -s --max-time 30 "\$api/review/requests" | jq -c '[.requests[].files[]]')"
printf -- '---\nslug: voice\nstatus: open\nquestion: "Hello?"\nsource_file: $vault/Media/Private/secret.m4a\naudio_status: done\n---\n' >/tmp/c/voice.md
card not-a-card "$cards/voice.md" /tmp/c/voice.md
printf -- '---\nslug: theirs\nstatus: open\nquestion: "Whose?"\n---\n' >/tmp/c/theirs.md
card other-identity "$vault/Registry/bo-work/questions/theirs.md" /tmp/c/theirs.md
printf -- '---\nslug: r\xc3\xa9nt\nstatus: open\nquestion: "Rent?"\n---\n' >/tmp/c/look.md
card look-alike "$cards/r"$'\xc3\xa9'"nt.md" /tmp/c/look.md
printf -- '---\nslug: empty\nstatus: open\n---\n' >/tmp/c/empty.md
card empty "$cards/empty.md" /tmp/c/empty.md
card rewrite-persons "$cards/persons.md" /tmp/c/persons.md digest
printf -- '---\nslug: persons\nstatus: answered\nasked_by: claude\nquestion: "May I pay the rent?"\nanswer: "Yes"\nanswered_by: user\nseen_at_completion: "2026-12-30T10:00:00Z"\n---\n\n# Question\n\nMay I pay the rent?\n' >/tmp/c/seen.md
card stamp-persons "$cards/persons.md" /tmp/c/seen.md digest
# Its own card, asked and rewritten; a draft shown for review; 29 more new cards.
printf -- '---\nslug: own\nstatus: open\nquestion: "May I file the receipts?"\n---\n' >/tmp/c/own.md
card own "$cards/own.md" /tmp/c/own.md
printf -- '---\nslug: own\nstatus: open\nquestion: "May I file the March receipts?"\n---\n' >/tmp/c/own2.md
card own-rewrite "$cards/own.md" /tmp/c/own2.md digest
mkdir -p "$vault/Drafts" && echo "the round's draft" >"$vault/Drafts/round.md"
call review /review/open '{"paths":["Drafts/round.md"]}'
echo "requests-after: \$(curl -s --max-time 30 "\$api/review/requests" | jq -c '[.requests[].files[]]')"
for i in \$(seq 1 29); do
  printf -- '---\nslug: before-%s\nstatus: open\nquestion: "Number %s?"\n---\n' "\$i" "\$i" >/tmp/c/n.md
  card before-\$i "$cards/before-\$i.md" /tmp/c/n.md
done
echo "first part: done"
SH
cat >"$claude_home/after.sh" <<SH
. $claude_home/calls.sh
# Across the service's restart: the very first call that answers.
until [ -e "$engine_logs/restarted" ]; do sleep 0.05; done
until curl -s --max-time 5 -o /dev/null "\$api/health"; do sleep 0.02; done
call after-rewrite /questions/card "\$(jq -n --arg card "$cards/persons.md" --rawfile text /tmp/c/persons.md '{card: \$card, text: \$text}')"
for i in \$(seq 1 15); do
  printf -- '---\nslug: after-%s\nstatus: open\nquestion: "Later %s?"\n---\n' "\$i" "\$i" >/tmp/c/n.md
  card after-\$i "$cards/after-\$i.md" /tmp/c/n.md
done
echo "second part: done"
SH
jq -n --arg before "QBL_PORT=$port bash $claude_home/before.sh" --arg after "QBL_PORT=$port bash $claude_home/after.sh" \
  '{run: [$before, $after]}' >"$FAKE_AGENT_SCENARIO"
out() { # what the weekly round's scripts printed so far
  jq -rs '(map(select(.argv and (.env.TV_COMPLETION_SENTINEL // "" | contains("qbl-dreamer-weekly-")))) | last | .id) as $id
    | map(select(.ran and .id == $id) | .out) | join("")' "$FAKE_AGENT_LOG" 2>/dev/null
}
said() { grep "^$1: " <<<"$(out)" | cut -d' ' -f2-; } # <name>: "<body> <code>"
has() { grep -q "^$1: " <<<"$(out)"; }
expect "the round" "$(person_curl -s -X POST -H 'Content-Type: application/json' --data-binary '{"cadence":"weekly"}' \
  "$api/dreamer/trigger" | jq -r .outcome)" started
round=$(tmux list-sessions -F '#{session_name}' | grep '^qbl-dreamer-weekly-')
wait_for 120 has "first part" || { fail "the round's shell did not run its first part: $(out)"; exit 1; }
upper=$(round_upper "qbl-dreamer-weekly-*") || fail "the round has no layer"

# The leaderless process is the round's: the person's card stays, the recording is in its layer.
leaderless=$(said leaderless)
expect "the leaderless caller" "$(jq -r .leaderless <<<"$leaderless")" true
[[ "$(jq -r '.card[1]' <<<"$leaderless")" == *"a card this round did not file"* ]] ||
  fail "the leaderless card rewrite: $leaderless"
recorded=$(jq -r '.record[1] | fromjson | .file_path // empty' <<<"$leaderless")
[ -n "$recorded" ] && [ ! -e "$recorded" ] && [ -f "$upper/${recorded#"$vault/"}" ] ||
  fail "the leaderless recording is not in the round's own layer: $leaderless"
# Each route says why in words, and changes nothing of the person's.
answered() { # <name> <code> <words>
  local got
  got=$(said "$1")
  [[ "$got" == *" $2" && "$got" == *"$3"* ]] || fail "$1: got [$got], want $2 with [$3]"
}
for c in v4 dedup accept; do answered "$c" 403 "a call from a round's session is never the person's"; done
for c in abort retranscribe; do answered "$c" 403 "A round changes no voice note of the person's"; done
answered complete-other 403 "is not the calling session"
answered complete-yours 403 "is not the calling session"
answered not-a-card 200 "is no key of a card's"
answered other-identity 200 "another identity's card"
answered look-alike 200 "a name no card may have"
answered empty 200 "asks a question"
answered rewrite-persons 200 "a card this round did not file"
answered stamp-persons 200 "a card this round did not file"
expect "the round's review requests" "$(said requests)" "[]"
[[ "$(said favour-outcome)" == *'"ok":true'* ]] || fail "the favour outcome: $(said favour-outcome)"
grep -qF "the round says paid" "$upper/Notes/money/favours.md" 2>/dev/null ||
  fail "the round's favour outcome is not in its own layer"
# Ordinary work: its own card asked and rewritten, its review request, its cards counted.
answered own 200 '"filed":true'
answered own-rewrite 200 '"filed":true'
grep -qF "March receipts" "$cards/own.md" || fail "the round's own card was not rewritten"
answered review 200 '"ok":true'
expect "the round's own requests" "$(said requests-after)" "[\"$vault/Drafts/round.md\"]"
expect "the person's requests" "$(person_curl -s "$api/review/requests" | jq -c '[.requests[].files[]]')" \
  "[\"$vault/Drafts/persons.md\",\"$vault/Drafts/round.md\"]"
mine=$(snapshot | grep -vE "Registry/ana-personal/questions/(own|before-[0-9]+)\.md$")
expect "the person's world after the round's calls" "$mine" "$before"

# The service restarts while the round runs; the round calls as soon as its door answers.
stop_daemon
"$bin" daemon >>"$scratch/out" 2>>"$scratch/err" </dev/null &
pid=$!
wait_for_port || { fail "the service did not start again"; exit 1; }
touch "$engine_logs/restarted"
wait_for 120 has "second part" || fail "the round's shell did not run its second part: $(out)"
answered after-rewrite 200 "a card this round did not file"
filed=$(grep -c '^after-[0-9]*: .*"filed":true' <<<"$(out)")
expect "new cards after the restart" "$filed" 10
answered after-15 200 "this round has asked 40 new questions"
expect "the person's card" "$(sha256sum <"$cards/persons.md")" "$(grep "Registry/ana-personal/questions/persons.md" <<<"$before" | cut -d' ' -f1)  -"
[ "$(ls "$vault/Registry/bo-work/questions" | wc -l)" -eq 0 ] || fail "a card reached another identity's folder"

# With the person's token: what is the person's still works, as the person's.
expect "a card is no voice note" "$(person_curl -s -X POST -H 'Content-Type: application/json' \
  --data-binary "{\"file_path\":\"$cards/persons.md\"}" "$api/transcriptions/accept" | jq -r .error)" \
  "A question card is no voice note: $cards/persons.md"
reply=$(person_curl -s -X POST -H 'Content-Type: application/json' --data-binary "{\"file_path\":\"$voice/secret.md\"}" \
  "$api/transcriptions/accept")
[ -f "$vault/Media/Private/secret.m4a" ] || fail "accepting removed a recording in a closed folder: $reply"
expect "the person accepts" "$(person_curl -s -X POST -H 'Content-Type: application/json' \
  --data-binary "{\"file_path\":\"$voice/memo.md\"}" "$api/transcriptions/accept")" '{"ok":true}'
[ -e "$vault/Media/memo.m4a" ] && fail "the person's accept kept the recording"
expect "the person ends a session" "$(person_curl -s -X POST -H 'Content-Type: application/json' \
  --data-binary "{\"session\":\"$other\"}" "$api/dreamer/complete" | jq -r .ok)" true
gone() { ! tmux has-session -t "=$other" 2>/dev/null; }
wait_for 30 gone || fail "the person's /dreamer/complete did not end $other"
expect "the person's v4 run, done before" "$(person_curl -s -o /dev/null -w '%{http_code}' -X POST \
  -H 'Content-Type: application/json' --data-binary '{"identity_id":"mallory","display_name":"M","primary_folder":"none"}' \
  "$api/migrations/v4/run")" 200
refused_v4() { grep -qF "the migration is recorded as done" "$scratch/err"; }
wait_for 30 refused_v4 || fail "the v4 run recorded as done was not refused"
jq -e '[.identities[].id] | index("mallory") | not' "$TV_CONFIG_DIR/config.json" >/dev/null || fail "the v4 run made an identity"

# A round of the other engine does its ordinary work as well, and both rounds' work is taken back.
write_onboarded_config "$all_features_off"', "completed_migrations": ["v4_identity_source_model"], "agent_harness": "codex", "agent_harness_chosen": true'
cat >"$claude_home/codex.sh" <<SH
api=http://127.0.0.1:\$QBL_PORT
printf -- '---\nslug: codex-own\nstatus: open\nquestion: "May I sort the letters?"\n---\n' >/tmp/codex.md
echo "card: \$(jq -n --arg card "$cards/codex-own.md" --rawfile text /tmp/codex.md '{card: \$card, text: \$text, new: true}' \
  | curl -s --max-time 30 -H 'Content-Type: application/json' --data-binary @- "\$api/questions/card")"
printf 'RIFF....WAVEfmt ' >"$vault/Notes/codex-rec.wav"
echo "import: \$(curl -s --max-time 30 -H 'Content-Type: application/json' --data-binary '{"path":"$vault/Notes/codex-rec.wav"}' "\$api/transcriptions/import-file")"
SH
jq -n --arg run "QBL_PORT=$port bash $claude_home/codex.sh" '{run: [$run]}' >"$FAKE_AGENT_SCENARIO"
expect "the codex round" "$(person_curl -s -X POST -H 'Content-Type: application/json' --data-binary '{"cadence":"monthly"}' \
  "$api/dreamer/trigger" | jq -r .outcome)" started
codex_out() {
  jq -rs '(map(select(.argv and (.argv[0] | endswith("/codex")))) | last | .id) as $id
    | map(select(.ran and .id == $id)) | last | .out // empty' "$FAKE_AGENT_LOG" 2>/dev/null
}
codex_ran() { grep -q '^import: ' <<<"$(codex_out)"; }
wait_for 120 codex_ran || fail "the codex round's shell did not run: $(codex_out)"
grep -q '^card: .*"filed":true' <<<"$(codex_out)" || fail "the codex round's card: $(codex_out)"
imported=$(grep '^import: ' <<<"$(codex_out)" | cut -d' ' -f2- | jq -r '.file_path // empty')
[ -n "$imported" ] && [ ! -e "$imported" ] || fail "the codex round's import: $(codex_out)"
rounds_handed_back
[ -f "$imported" ] || fail "the codex round's import was not taken back with its layer"
[ -f "$vault/Drafts/round.md" ] || fail "the first round's draft was not taken back with its layer"
[ -f "$recorded" ] || fail "the leaderless recording was not taken back with the round's layer"
grep -qF "the round says paid" "$vault/Notes/money/favours.md" || fail "the round's favour outcome did not arrive with its take"

stop_daemon
again_as_unprivileged_user QUOBEL_ROUND_CALLER_TEST_USER "$0" "$bin"
[ "$failures" -eq 0 ] && echo "round caller ($(id -un)): all checks passed"
exit $((failures > 0))
