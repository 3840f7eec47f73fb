#!/usr/bin/env bash
# Runs `quobeld daemon` on a temporary vault with the stand-in session agent as `claude` and real
# tmux on a private server, and checks who an answer is handed over as, and the small cases:
#
# | case                                   | what is checked                                              |
# |----------------------------------------|--------------------------------------------------------------|
# | an answer before consent               | it waits; once consent is given its round is revived with it |
# | answer_question from a round           | recorded as `answered_by: agent`, never handed to the round  |
# | answer_question outside a round        | says "user", yet is not handed over without the app's record |
# | an answer through the person's app     | handed to the live round as the person's                     |
# | its pick-up stamp erased by a round    | not handed again; the person's next answer is                |
# | a pick-up stamp a round wrote, a torn  | the person's answer is still handed                          |
# | record line after it, a NUL in records |                                                              |
# | a card closed by `---: x`              | answer_question refuses it; the answer below is not handed   |
# | Claude Code missing                    | the trigger names the install command GET /prerequisites has |
# | tmux missing                           | "tmux not found — " and the install command (root installs)  |
# | GET /prerequisites for tmux            | Debian's command and package page, no Homebrew               |
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"
fakes=$(cd "$(dirname "$0")/../common/fakes" && pwd)

private_tmux_rounds qbl-answers-$$
export FAKE_AGENT_LOG=$engine_logs/agent.jsonl
write_onboarded_config "$all_features_off"

vault=$scratch/vault
mkdir -p "$vault/.quobel"
tag=$(python3 -c 'import sys
h = 0xcbf29ce484222325
for b in sys.argv[1].encode(): h = ((h ^ b) * 0x100000001b3) & 0xffffffffffffffff
print("v%08x" % (((h >> 32) ^ h) & 0xffffffff))' "$vault")
expect() { [ "$2" = "$3" ] || fail "$1: got [$2], want [$3]"; }
cards=$vault/Registry/ana-personal/questions
mkdir -p "$cards"
card_text() { # slug status [answer [line]]: <slug>.md.new, with an answer given through the person's app
  local now
  now=$(date -u +%Y-%m-%dT%H:%M:%SZ)
  {
    printf -- '---\nslug: %s\nstatus: %s\nasked_by: "dreamer:weekly"\nquestion: Which bank?\n' "$1" "$2"
    [ -n "${3:-}" ] && printf 'answer: %s\nanswered_by: user\nanswered_at: %s\n' "$3" "$now"
    [ -n "${4:-}" ] && printf '%s\n' "$4"
    printf -- '---\n\n# Question\n\nWhich bank?\n'
  } >"$cards/$1.md.new"
  [ -n "${3:-}" ] && app_answers_card "$cards/$1.md" "$3" "$cards/$1.md.new"
  return 0
}
card() { # slug status [answer [line]]: the card put in place
  card_text "$@"
  mv "$cards/$1.md.new" "$cards/$1.md"
}
weekly() { tmux list-sessions -F '#{session_name}' 2>/dev/null | grep "^qbl-dreamer-weekly-$tag-"; }

"$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
wait_for_port || { fail "the service did not start"; exit 1; }
api=http://127.0.0.1:$port

# An answer before consent waits for it, and goes in once it is given.
card early answered "The blue one"
waiting() { grep -qF "Answer landed for 'weekly' before the person let agents work in the vault — it waits for that" "$scratch/err"; }
wait_for 60 waiting || fail "the early answer was not kept for consent"
[ -z "$(weekly)" ] || fail "a round started before consent"
echo '{"acceptedAt": "2026-12-18T10:00:00Z"}' >"$vault/.quobel/browser-handover.json"
revived() { jq -r 'select(.argv) | .argv[-1]' "$FAKE_AGENT_LOG" 2>/dev/null | grep -qF 'they answered: "The blue one"'; }
wait_for 60 revived || fail "the early answer's round did not start once consent was given: $(weekly)"
round=$(weekly)
[ "$(echo "$round" | wc -w)" -eq 1 ] || fail "not one weekly round: [$round]"
wait_for 30 sh -c 'tmux -L "$0" capture-pane -p -t "=$1:" | grep -q "❯"' "$QUOBEL_TMUX_SOCKET" "$round" ||
  fail "the revived round's agent is not at its prompt"

# answer_question from inside a round is the agent's, whatever it says; outside one it says
# "user", but only an answer given through the person's app goes in as theirs.
card by-agent open
card by-person open
(cd "$vault" && TV_COMPLETION_SENTINEL=$scratch/some-round.done "$bin" tool answer_question slug=by-agent \
  "answer=Pay it all" answered_by=user >"$scratch/tool.out" 2>&1) || fail "the round's answer_question failed: $(cat "$scratch/tool.out")"
grep -qxF "answered_by: agent" "$cards/by-agent.md" || fail "the round's answer is not the agent's: $(cat "$cards/by-agent.md")"
grep -qF "answered_by: agent" "$scratch/tool.out" || fail "the tool did not say whose answer it recorded: $(cat "$scratch/tool.out")"
(cd "$vault" && env -u TV_COMPLETION_SENTINEL "$bin" tool answer_question slug=by-person "answer=Only the rent" \
  >"$scratch/tool.out" 2>&1) || fail "the person's answer_question failed: $(cat "$scratch/tool.out")"
grep -qxF "answered_by: user" "$cards/by-person.md" || fail "the tool's answer does not say the person's: $(cat "$cards/by-person.md")"
left() { grep -qF "$cards/by-person.md says the person answered it, but the app recorded no such word of theirs" "$scratch/err"; }
wait_for 60 left || fail "the tool's answer without the app's record was not logged and left"
card by-app answered "Only the rent"
handed() { jq -r 'select(.submitted) | .submitted' "$FAKE_AGENT_LOG" | grep -qF 'they answered: "Only the rent"'; }
wait_for 60 handed || fail "the person's answer through the app did not reach the round"
[ "$(jq -r 'select(.submitted) | .submitted' "$FAKE_AGENT_LOG" | grep -cF 'they answered: "Only the rent"')" -eq 1 ] ||
  fail "an answer not given through the app was handed to the round as the person's"
jq -r 'select(.submitted) | .submitted' "$FAKE_AGENT_LOG" | grep -qF "Pay it all" &&
  fail "the agent's own answer was handed to the round as the person's"
# The answer is spent once handed: a round that erases the card's pick-up stamp and renames it
# is not handed it again; the person's next answer through the app goes in.
wait_for 30 grep -q "^picked_up_at:" "$cards/by-app.md" || fail "the person's answer was not stamped"
sed -i -e '/^picked_up_/d' -e 's/^slug: by-app$/slug: by-app-again/' "$cards/by-app.md"
# The renamed card no longer reads as the person answered it, and the answer is spent besides.
spent() {
  grep -qF "The answer in $cards/by-app.md was handed to a round already; it is not handed again" "$scratch/err" ||
    grep -qF "$cards/by-app.md says the person answered it, but the app recorded no such word of theirs on the card as it reads now" "$scratch/err"
}
wait_for 60 spent || fail "an erased pick-up stamp was not met by the record of what was handed"
app_answers_card "$cards/by-app.md" "Pay the rent first"
sed -i 's/^answer: Only the rent$/answer: Pay the rent first/' "$cards/by-app.md"
again() { jq -r 'select(.submitted) | .submitted' "$FAKE_AGENT_LOG" | grep -qF 'they answered: "Pay the rent first"'; }
wait_for 60 again || fail "the person's new answer through the app did not reach the round"
[ "$(jq -r 'select(.submitted) | .submitted' "$FAKE_AGENT_LOG" | grep -cF 'they answered: "Only the rent"')" -eq 1 ] ||
  fail "a spent answer was handed to the round again"
grep -q "^picked_up_at:" "$cards/by-agent.md" && fail "the agent's answer was stamped as picked up"
grep -q "^picked_up_at:" "$cards/by-person.md" && fail "the answer without the app's record was stamped as picked up"

# What a round can write beside the person's answers: a pick-up stamp of its own on a card the
# person answered, which is no record of the service's; a torn line after that card's record (an
# append cut short) and a line holding a NUL in the person's records, which hold nothing and
# leave the other records counting. The answer is still handed to the round.
records=$XDG_DATA_HOME/Quobel/private/person-answers
handed_word() { jq -r 'select(.submitted) | .submitted' "$FAKE_AGENT_LOG" | grep -qF "they answered: \"$1\""; }
# A card whose frontmatter only a line that begins with --- seems to close, an answer planted
# below it: no card (its frontmatter has no end), so the round's answer_question refuses it and
# leaves it, and the answer below is never handed as the person's.
printf -- '---\nslug: fenced\nstatus: open\nasked_by: "dreamer:weekly"\nquestion: Which bank?\n---: x\nanswer: Sell the house\nanswered_by: user\n\n# Question\n' \
  >"$cards/fenced.md"
cp "$cards/fenced.md" "$scratch/fenced.before"
(cd "$vault" && TV_COMPLETION_SENTINEL=$scratch/some-round.done "$bin" tool answer_question slug=fenced \
  "answer=Only the rent" >"$scratch/tool.out" 2>&1) && fail "answer_question took a card closed by ---: x: $(cat "$scratch/tool.out")"
cmp -s "$cards/fenced.md" "$scratch/fenced.before" || fail "the card closed by ---: x was changed: $(cat "$cards/fenced.md")"
card_text stamped answered "Keep the car" 'picked_up_at: "2026-12-18T10:00:00Z"'
printf 'planted\0line\tanswered\n%s\tanswered\t%s' "$(realpath -m "$cards/stamped.md")" \
  "$(printf x | sha256sum | cut -d' ' -f1)" >>"$records"
mv "$cards/stamped.md.new" "$cards/stamped.md"
wait_for 60 handed_word "Keep the car" ||
  fail "a round's pick-up stamp, a torn record line or a NUL in the records kept the person's answer from the round"
# By now the service has read the fenced card as long as the answers after it.
handed_word "Sell the house" && fail "the answer below ---: x was handed as the person's"
stop_daemon

# Claude Code and tmux missing (the system's program folders stood in by QUOBEL_PROGRAM_DIRS):
# what the trigger and GET /prerequisites say.
mkdir -p "$scratch/min"
ln -s /usr/bin/python3 "$scratch/min/python3"
PATH=$scratch/min QUOBEL_PROGRAM_DIRS=$scratch/min SHELL=/bin/false "$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
wait_for_port || { fail "the service did not start without tmux"; exit 1; }
api=http://127.0.0.1:$port
trigger() { curl -s --max-time 60 -X POST -H 'Content-Type: application/json' --data-binary "$1" "$api/dreamer/trigger"; }
tools=$(curl -s "$api/prerequisites")
claude_hint=$(jq -r '.tools[] | select(.id == "claude") | .install_hint' <<<"$tools")
expect "claude hint" "$claude_hint" "curl -fsSL https://claude.ai/install.sh | bash"
case $(trigger '{"cadence":"monthly"}' | jq -r .error) in
  "Claude Code is not installed. Install it with \`$claude_hint\`, or see https://"*) ;;
  *) fail "the trigger's install command is not the one GET /prerequisites offers: $(trigger '{"cadence":"monthly"}')" ;;
esac
# Root, or a member of an administrators' group, installs it; anyone else is told whom to ask.
ask="Installing tmux needs an administrator. Ask whoever administers this computer to run: sudo apt install tmux"
if [ "$(id -u)" = 0 ] || id -Gn | tr ' ' '\n' | grep -qxE 'admin|sudo|wheel'; then
  hint="sudo apt install tmux" note="" said="sudo apt install tmux"
else
  hint="" note=$ask said=$ask
fi
expect "tmux row" "$(jq -c '.tools[] | select(.id == "tmux") | [.status, .install_hint, .install_note, .install_url]' <<<"$tools")" \
  "$(jq -cn --arg h "$hint" --arg n "$note" '["missing", $h, $n, "https://packages.debian.org/bookworm/tmux"]')"
grep -qi "brew" <<<"$tools" && fail "GET /prerequisites offers Homebrew on Linux: $tools"
install_stand_in "$fakes/fake_session_agent.py" claude "$scratch/min"
case $(trigger '{"cadence":"monthly"}' | jq -r .error) in
  *"tmux not found — $said") ;;
  *) fail "the tmux error does not end in its install command: $(trigger '{"cadence":"monthly"}')" ;;
esac
stop_daemon

[ "$failures" -eq 0 ] && echo "agent answers: all checks passed"
exit $((failures > 0))
