#!/usr/bin/env bash
# Runs `quobeld daemon` on a temporary configuration with every feature switched off and checks
# the start of the background workers: eleven "disabled" lines, vault_sync and resource_monitor
# started, resources.log with its header and a "daemon" line, POST /process/start refused as
# already running; then switches transcription on while the service runs and checks that the
# GPU scheduler starts by itself and GET /gpu-scheduler answers running.
set -uo pipefail
bin=$1
# shellcheck source=tests/quobeld/daemon_test_lib.sh
source "$(dirname "$0")/daemon_test_lib.sh"

# write_config <transcribe_audio: true|false>: an onboarded configuration, every other switch off.
write_config() {
  write_onboarded_config '"features": {"capture_voice_memos": false, "capture_photos": false,
    "capture_videos": false, "caption_photos": false, "transcribe_audio": '"$1"', "capture_time_logs": false,
    "time_reporting": false, "claude_code": false, "generate_rollups": false, "capture_breadcrumbs": false}'
}

write_config false
"$bin" daemon >"$scratch/out" 2>"$scratch/err" </dev/null &
pid=$!

log=$XDG_DATA_HOME/Quobel/Logs/resources.log
if ! wait_for_port || ! wait_for 60 grep -qF "Watching for changes" "$scratch/err"; then
  fail "the service did not come up"
else
  disabled=$(grep -c -- " — disabled$" "$scratch/err")
  [ "$disabled" = 11 ] || fail "expected eleven disabled lines, saw $disabled"
  grep -qxF "  [worker] vault_sync — started" "$scratch/err" || fail "vault_sync did not start"
  grep -qxF "  [worker] resource_monitor — started" "$scratch/err" || fail "resource_monitor did not start"
  grep -qxF "  [worker] gpu_scheduler — disabled" "$scratch/err" || fail "gpu_scheduler is not disabled"
  grep -qF "[sidecar] ollama — not started" "$scratch/err" || fail "no Ollama line"
  grep -qF "Claude CLI not found - looked in the usual install directories" "$scratch/err" ||
    fail "no agent program lookup line"

  has_daemon_line() { grep -qE "^[0-9T:Z-]+,daemon,$pid,[0-9]+,[0-9]+,[0-9]+\.[0-9],[0-9]+$" "$log" 2>/dev/null; }
  wait_for 30 has_daemon_line || fail "resources.log has no daemon line: $(cat "$log" 2>/dev/null)"
  [ "$(head -n 1 "$log")" = "ts,proc,pid,rss_mb,footprint_mb,cpu_pct,cpu_secs" ] || fail "resources.log has no header"

  reply=$(curl -s --max-time 10 -X POST "http://127.0.0.1:$port/process/start")
  [ "$reply" = '{"error":"Workers already running","ok":false}' ] || fail "/process/start answered $reply"
  curl -s --max-time 10 -o "$scratch/gpu" "http://127.0.0.1:$port/gpu-scheduler"
  grep -qF '"running":false' "$scratch/gpu" || fail "/gpu-scheduler runs with speech off: $(cat "$scratch/gpu")"

  # Speech switched on while the service runs: the watcher starts the scheduler within about 5 s.
  write_config true
  scheduler_runs() {
    curl -s --max-time 10 -o "$scratch/gpu" "http://127.0.0.1:$port/gpu-scheduler" &&
      grep -qF '"running":true' "$scratch/gpu"
  }
  wait_for 30 scheduler_runs || fail "/gpu-scheduler does not run after speech was switched on: $(cat "$scratch/gpu")"
  grep -qxF "  [worker] gpu_scheduler — started (enabled after daemon start)" "$scratch/err" ||
    fail "no enabled-after-start line for gpu_scheduler"

  kill -INT "$pid"
  wait_exit 30
  [ "$rc" = 0 ] || fail "SIGINT: exit code $rc, expected 0"
fi

[ "$failures" = 0 ] || exit 1
echo "daemon workers: all checks passed"
