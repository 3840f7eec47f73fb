/*
 * Assembles the shared service state and offers the small operations that other parts use on it.
 * Events leave through one bus, reached by the emitter, the process-wide sender and new
 * subscribers alike. Plain flags and stamps are atomics read at once, while the stage and the
 * recent completions sit behind asynchronous locks and need a coroutine.
 */
#include "daemon/state.h"

#include <chrono>

#include "base/log.h"
#include "daemon/discovery/fda_token.h"
#include "daemon/support/follow_up_approvals.h"
#include "utils/files/service_folders.h"

namespace tavrin::daemon {
namespace {

constexpr std::string_view kLog = "tavrin::daemon::state";

// A clock set before 1970 gives 0 instead of wrapping to a huge unsigned number.
std::uint64_t unix_now_secs() {
  auto secs =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  return secs > 0 ? static_cast<std::uint64_t>(secs) : 0;
}

}  // namespace

std::shared_ptr<DaemonState> daemon_state_new() {
  // The bus starts without a receiver: until someone subscribes, sends are dropped.
  auto state = std::make_shared<DaemonState>(make_event_bus(kEventBusCapacity));
  state->emitter = std::make_shared<EventEmitter>(state->event_tx);
  set_global_event_sender(state->event_tx);

  const auto folders = utils::service_folders();
  state->fda_token = make_fda_token();
  // The token is already in the state, so a failed write leaves it usable in memory.
  if (auto written = write_fda_token(folders.scratch_dir(), state->fda_token))
    TV_INFO(kLog, "FDA token written to {}", written->string());
  else
    TV_ERROR(kLog, "Failed to write FDA token: {}", written.error().to_string());

  state->registry_index = std::make_shared<utils::AsyncSlot<std::shared_ptr<services::RegistryIndex>>>();
  // HOME as the service folders read it; an unset HOME gives the folder from the root.
  state->voice_memos_watch = std::make_shared<VoiceMemosWatch>(
      integrations::voice_memos::live_watcher_new(folders.home ? folders.home->string() : std::string()));
  state->follow_up_approvals = std::make_shared<support::FollowUpApprovals>();
  // Without this stamp the age would count from 1970 until the first job is taken.
  state->heartbeat_secs.store(unix_now_secs());
  return state;
}

// The state is held by reference across the wait, so the caller must keep it alive until this
// completes.
boost::asio::awaitable<void> set_startup_stage(DaemonState& state, std::optional<std::string> stage) {
  co_await state.startup_stage.set(std::move(stage));
}

EventReceiver subscribe_daemon_events(const DaemonState& state) {
  return state.event_tx.subscribe();
}

std::size_t daemon_event_receiver_count(const DaemonState& state) {
  return state.event_tx.receiver_count();
}

std::uint64_t heartbeat_age_secs(const DaemonState& state) {
  std::uint64_t now = unix_now_secs();
  std::uint64_t stamp = state.heartbeat_secs.load();
  // The subtraction is unsigned: with now 100 and a stamp of 160 it would wrap, so the result is
  // 0.
  return now > stamp ? now - stamp : 0;
}

void wake_speech_scanner(DaemonState& state) {
  // The flag goes up before the signal, so a scanner woken by it finds the flag set.
  state.new_recording->exchange(true);
  state.transcription_wakeup->notify_one();
}

bool workers_running(const DaemonState& state) {
  return state.workers_running.load();
}

std::vector<std::string> worker_names(DaemonState& state) {
  std::lock_guard lock(state.worker_names_mu);
  return state.worker_names;
}

void set_worker_names(DaemonState& state, std::vector<std::string> names) {
  std::lock_guard lock(state.worker_names_mu);
  // The old names leave in the parameter, which outlives the guard, so they are freed after the
  // lock is released.
  state.worker_names.swap(names);
}

boost::asio::awaitable<void> record_gpu_completion(DaemonState& state, GpuCompletion completion) {
  auto list = co_await state.recent_gpu_completions.write();
  workers::push_recent_completion(*list, std::move(completion));
}

workers::GpuCompletionSink gpu_completion_sink(DaemonState& state) {
  return {state.recent_gpu_completions, state.session_success,  state.session_skipped,
          state.session_failed,         state.vlm_circuit_open, state.vlm_circuit_reason};
}

workers::GpuEventFn gpu_event_fn(const DaemonState& state) {
  // The lambda owns a share of the emitter and does not refer back to the state; without an
  // emitter the event is dropped.
  return [emitter = state.emitter](std::string_view name, const nlohmann::json& payload) {
    if (emitter) emitter->emit(name, payload);
  };
}

}  // namespace tavrin::daemon
