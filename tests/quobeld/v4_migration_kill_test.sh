#!/usr/bin/env bash
# Runs the forced V4 migration of an old vault under `quobeld daemon --force-migrate`, killing
# the service with SIGKILL at random moments and starting it again until the migration is
# recorded, then checks that no note body was lost: every body of a manifest taken before is
# still somewhere under the registry, moved notes carry the identity stamp, the second old
# folder is set aside, and the configuration holds the identity, its iCloud source and the
# migration's id once each. Trials start over from the same old vault until about 10 kills
# have landed before the migration was recorded.
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"

reg=$scratch/vault/Registry
config=$TV_CONFIG_DIR/config.json

write_config() {
  cat >"$config" <<JSON
{
  "onboarding_complete": true,
  "onboarding_step": 0,
  "tavrin_path": "$scratch/vault",
  "selected_assets": [],
  "photos_permission_granted": false,
  "full_disk_access_granted": false,
  "known_accounts": [{"id": "a1", "name": "A", "folder_name": "0A1B2C3D", "token": "tok-A", "token_source": "",
                      "first_seen": "", "last_seen": ""}],
  $all_features_off
}
JSON
}

note() { # note <path> <frontmatter lines> <body>
  printf -- '---\n%s---\n%s' "$2" "$3" >"$1"
}

old_vault() {
  rm -rf "$scratch/vault" "$TV_CONFIG_DIR" "$XDG_DATA_HOME"
  mkdir -p "$TV_CONFIG_DIR" "$reg"/{0A1B2C3D/{photos/2024,voice},personal/cloud/icloud/photos/2023,photos,voice,old-acct/voice}
  write_config
  for i in $(seq 1 150); do
    note "$reg/0A1B2C3D/photos/2024/p$i.md" $'account_id: a1\ncaption: photo number '"$i"$'\n' "primary photo $i"$'\n'
  done
  for i in $(seq 1 5); do note "$reg/0A1B2C3D/voice/v$i.md" $'audio_status: done\n' "primary voice $i"$'\n'; done
  for i in $(seq 1 20); do note "$reg/personal/cloud/icloud/photos/2023/d$i.md" $'title: d\n' "kept photo $i"$'\n'; done
  note "$reg/0A1B2C3D/photos/clash.md" $'title: c\n' $'the primary\'s text\n'
  note "$reg/personal/cloud/icloud/photos/clash.md" $'title: c\n' $'the destination\'s text\n'
  for i in $(seq 1 7); do note "$reg/photos/l$i.md" '' "legacy photo $i"$'\n'; done
  for i in $(seq 1 3); do note "$reg/voice/lv$i.md" '' "legacy voice $i"$'\n'; done
  for i in $(seq 1 4); do note "$reg/old-acct/voice/o$i.md" '' "second old folder $i"$'\n'; done
  printf 'not a note\n' >"$reg/0A1B2C3D/stray.txt"
}

bodies() { # every distinct .md body below the registry, one per line, sorted
  python3 - "$reg" <<'PY'
import os, sys
out = set()
for root, _, files in os.walk(sys.argv[1]):
    for f in files:
        if not f.endswith(".md"):
            continue
        text = open(os.path.join(root, f), encoding="utf-8").read()
        if text.startswith("---"):
            end = text.find("\n---", 3)
            text = text[text.find("\n", end + 1) + 1:] if end >= 0 else text
        out.add(text.replace("\n", "\\n"))
print("\n".join(sorted(out)))
PY
}

recorded() { grep -q '"v4_identity_source_model"' "$config" 2>/dev/null; }

check_migrated() {
  bodies >"$scratch/after"
  local missing
  missing=$(comm -23 "$scratch/manifest" "$scratch/after")
  [ -z "$missing" ] || fail "note bodies lost: $missing"
  [ -d "$reg/_unmapped/old-acct/voice" ] || fail "the second old folder is not under _unmapped"
  [ -e "$reg/0A1B2C3D" ] && fail "the primary folder is still there: $(find "$reg/0A1B2C3D")"
  { [ -e "$reg/photos" ] || [ -e "$reg/voice" ]; } && fail "a legacy folder is still there"
  [ -f "$reg/_unmapped/0A1B2C3D-rest/stray.txt" ] || fail "the stray file was not kept"
  for line in 'identity: personal' 'registry_source: cloud' 'registry_provider: icloud'; do
    [ -z "$(find "$reg/personal/cloud/icloud" -name '*.md' -print0 | xargs -0 grep -Lx "$line")" ] ||
      fail "moved notes without $line"
  done
  grep -rqx 'account_id: a1' "$reg/personal" && fail "an account_id line survived the stamp"
  [ "$(find "$reg/personal/cloud/icloud/photos" -name '*.md' | wc -l)" -ge 170 ] || fail "photos missing at the destination"
  grep -rq "the primary's text" "$reg/_unmapped/merge-conflicts" || fail "the differing twin was not kept"

  [ "$(jq '[.identities[] | select(.id == "personal")] | length' "$config")" = 1 ] ||
    fail "identities: $(jq -c .identities "$config")"
  [ "$(jq -r .active_identity_id "$config")" = personal ] || fail "the identity is not active"
  [ "$(jq '[.cloud_sources[] | select(.identity_id == "personal" and .provider == "icloud")] | length' "$config")" = 1 ] ||
    fail "sources: $(jq -c .cloud_sources "$config")"
  [ "$(jq -r '.cloud_sources[0].auth_token' "$config")" = tok-A ] || fail "the source's token"
  [ "$(jq '[.completed_migrations[] | select(. == "v4_identity_source_model")] | length' "$config")" = 1 ] ||
    fail "completed: $(jq -c .completed_migrations "$config")"
  if [ -e "$scratch/vault/.quobel/v4-primary" ]; then
    # A kill between the record and the note's removal leaves the note; the next start removes it.
    "$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
    pid=$!
    wait_for 60 grep -q 'Watching for changes' "$scratch/err" || fail "the start after the migration did not finish"
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null
    pid=
    [ -e "$scratch/vault/.quobel/v4-primary" ] && fail "the primary note was left behind"
  fi
}

kills=0
# The kill lands within this many milliseconds of the announcement; a run that finishes first
# narrows it, so a fast machine still sees its migration stopped mid-way.
window=40
for trial in $(seq 1 20); do
  old_vault
  bodies >"$scratch/manifest"
  [ "$(wc -l <"$scratch/manifest")" -eq 191 ] || fail "the manifest holds $(wc -l <"$scratch/manifest") bodies"
  for round in $(seq 1 20); do
    "$bin" daemon --force-migrate >"$scratch/out" 2>"$scratch/err" </dev/null &
    pid=$!
    # Aimed at the migration itself: a random moment after the forced run announces itself.
    wait_for 30 grep -q -- '--force-migrate: running' "$scratch/err"
    sleep "0.$(printf '%03d' $((RANDOM % window)))"
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    pid=
    if recorded; then
      [ "$window" -gt 4 ] && window=$((window / 2))
      break
    fi
    kills=$((kills + 1))
  done
  if ! recorded; then
    "$bin" daemon --force-migrate >"$scratch/out" 2>"$scratch/err" </dev/null &
    pid=$!
    wait_for 180 recorded || fail "trial $trial: the migration was never recorded"
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null
    pid=
  fi
  check_migrated
  [ "$failures" -eq 0 ] || break
  [ "$kills" -ge 10 ] && break
done
echo "the migration was stopped $kills times before it was recorded"
[ "$kills" -ge 10 ] || fail "only $kills kills landed before the migration was recorded"

[ "$failures" -eq 0 ] || exit 1
echo "v4 migration kill test passed"
