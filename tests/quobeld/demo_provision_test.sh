#!/usr/bin/env bash
# Runs `quobeld daemon` with HOME in a scratch folder against a loopback fixture host
# (tests/common/fakes/fake_dataset_host.py) and provisions the made-up household through
# POST /demo/provision: the first run, a second that keeps the cached picture, a file dropped
# from the manifest, photos and memos on request, an LFS pointer, and the host gone; and whether
# GET /demo/available says it can be opened: not while nothing is published and nothing cached,
# once the host lists it, and from the cache once the host is gone.
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"
fakes=$(cd "$(dirname "$0")/../common/fakes" && pwd)

root=$scratch/host
vault_dir=fixtures/quobel/demo-vault
publish() { mkdir -p "$(dirname "$root/$1")" && printf '%s' "$2" >"$root/$1"; }
script() { echo "{\"root\": \"$root\"${1:+, $1}}" >"$scratch/script.new" && mv "$scratch/script.new" "$scratch/script.json"; }
manifest() { printf '%s\n' "$@" | sed "s|^|$vault_dir/|" >"$root/$vault_dir/MANIFEST.txt"; }

publish $vault_dir/Notes/money/reports/2025-03.md "mar"
publish $vault_dir/Notes/money/rows/2025-03.md "rows"
publish $vault_dir/Registry/robin-hale/questions/q-rent.md "card"
publish $vault_dir/README.md "made up"
publish $vault_dir/Media/hall.jpg "jpeg bytes"
manifest Notes/money/reports/2025-03.md Notes/money/rows/2025-03.md Registry/robin-hale/questions/q-rent.md README.md Media/hall.jpg
publish generate/photos/manifests/robin-hale.yaml $'- file: park\n  era: 2020\n'
publish generate/photos/library/robin-hale/2020/park.jpg "park"
publish generate/audio/manifests/robin-hale.yaml $'- file: note\n'
publish fixtures/sorvel/audio/note.m4a "memo"
script

python3 "$fakes/fake_dataset_host.py" "$scratch/script.json" >"$scratch/host.out" 2>"$scratch/host.err" &
host_pid=$!
trap 'kill -KILL $host_pid 2>/dev/null; cleanup' EXIT
for _ in $(seq 1 300); do grep -q port "$scratch/host.out" 2>/dev/null && break; sleep 0.1; done
host_port=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["port"])' "$scratch/host.out")
export QUOBEL_DEMO_RAW_URL=http://127.0.0.1:$host_port/raw QUOBEL_DEMO_MEDIA_URL=http://127.0.0.1:$host_port/media

write_onboarded_config
"$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!
wait_for_port || { fail "the service wrote no daemon.port"; exit 1; }

# provision <body>: sets $code and $reply.
provision() {
  code=$(curl -s --max-time 60 -o "$scratch/reply" -w '%{http_code}' -X POST ${1:+--data "$1"} "http://127.0.0.1:$port/demo/provision")
  reply=$(cat "$scratch/reply")
}
key() { python3 -c 'import json,sys; print(json.dumps(json.loads(sys.argv[1])[sys.argv[2]]))' "$reply" "$1"; }
demo="$HOME/Quobel Demo"
cache=$(find "$XDG_DATA_HOME" -maxdepth 3 -name Cache -type d | head -n 1)/DemoCache/hale-household

# available: the person's look at whether the household can open now; sets $reply.
available() { reply=$(person_curl -s --max-time 30 "http://127.0.0.1:$port/demo/available"); }

# 1. The host answering 404 before any fetch: not offered, and 502.
script '"status": 404'
available
[ "$reply" = '{"can_open":false,"from_cache":false}' ] || fail "unpublished: available says $reply"
[ "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/demo/available")" = 403 ] ||
  fail "a round asked whether the household can open"
provision
[ "$code" = 502 ] || fail "unpublished: status $code"
[ "$(key why)" = '"could not fetch the demo dataset: the made-up household is not published (HTTP 404)"' ] ||
  fail "unpublished: $reply"

# 2. The first fetch.
script
available
[ "$reply" = '{"can_open":true,"from_cache":false}' ] || fail "published: available says $reply"
provision 'not json'
[ "$code" = 200 ] || fail "first: status $code: $reply"
[ -f "$demo/.quobel/demo-household" ] || fail "first: no marker"
[ "$(cat "$demo/Notes/money/rows/2025-03.md")" = rows ] || fail "first: no money books"
[ -f "$demo/Registry/hale-household/questions/q-rent.md" ] || fail "first: no cards"
[ "$(key fetched)" = 5 ] || fail "first: fetched $(key fetched)"
[ "$(key latest_period)" = '"2025-03"' ] || fail "first: $reply"

# 3. Again: the notes, not the cached picture; README dropped from the manifest is pruned.
manifest Notes/money/reports/2025-03.md Notes/money/rows/2025-03.md Registry/robin-hale/questions/q-rent.md Media/hall.jpg
provision '{"photos": true, "photos": true}'
[ "$code" = 200 ] || fail "second: status $code: $reply"
[ "$(key fetched)" = 3 ] || fail "second: fetched $(key fetched)"
[ "$(key pruned)" = 1 ] || fail "second: pruned $(key pruned)"
[ ! -e "$cache/$vault_dir/README.md" ] || fail "second: README.md still cached"
[ ! -e "$cache/generate" ] || fail "second: a repeated key asked for photos"

# 4. Photos and memos on request.
provision '{"photos": true}'
[ "$code" = 200 ] || fail "photos: status $code: $reply"
[ "$(cat "$cache/generate/photos/library/robin-hale/2020/park.jpg" 2>/dev/null)" = park ] || fail "photos: no photo"
[ "$(cat "$cache/fixtures/sorvel/audio/note.m4a" 2>/dev/null)" = memo ] || fail "photos: no memo"

# 5. A picture served as an LFS pointer fails the fetch; the earlier complete fetch is used.
publish $vault_dir/Media/new.png $'version https://git-lfs.github.com/spec/v1\noid sha256:00\nsize 9\n'
manifest Notes/money/reports/2025-03.md Notes/money/rows/2025-03.md Registry/robin-hale/questions/q-rent.md Media/hall.jpg Media/new.png
provision
[ "$code" = 200 ] && [ "$(key from_cache)" = true ] && [ "$(key fetched)" = 0 ] || fail "pointer: $code $reply"
grep -qF "Media/new.png: got an LFS pointer, not the file" "$scratch/err" || fail "pointer: no warning logged"

# 6. The host gone after a complete fetch: the cached copy.
script '"status": 404'
available
[ "$reply" = '{"can_open":true,"from_cache":true}' ] || fail "cached: available says $reply"
provision
[ "$code" = 200 ] && [ "$(key from_cache)" = true ] || fail "cached: $code $reply"

kill -INT "$pid"
wait_exit 30
[ "$failures" = 0 ] && echo "demo provisioning: all checks passed"
exit "$failures"
