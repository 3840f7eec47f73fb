// DaemonState: the one shared state of a running service, built once by daemon_state_new and
// shared by reference counting with the HTTP server, the workers, the watchers and the jobs.
// It is never replaced; only its interior changes, and every field carries its own lock or is
// atomic. No lock of the state is held across a call into another of its locks.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "daemon/events/event_bus.h"
#include "daemon/events/event_emitter.h"
#include "daemon/state_standins.h"
#include "integrations/voice_memos/live_watcher.h"
#include "utils/async/notify.h"
#include "utils/async/rw_lock.h"
#include "workers/gpu_scheduler_completion.h"

namespace tavrin::services {
struct RegistryIndex;  // services/registry_index/store/registry_index.h
}

namespace tavrin::daemon {

using workers::GpuCompletion;
using workers::kRecentGpuCompletions;

// The one Voice Memos watch of the service: its live watcher record behind an asynchronous lock,
// and `watching`, true while a watch is claimed (read and written without the lock).
// `task_running` stays true from a start's claim until that watch's task has finished, so a
// new watch never shares the record with a finishing one.
struct VoiceMemosWatch {
  explicit VoiceMemosWatch(integrations::voice_memos::LiveWatcher initial) : watcher(std::move(initial)) {}
  utils::AsyncShared<integrations::voice_memos::LiveWatcher> watcher;
  std::atomic<bool> watching{false};
  std::atomic<bool> task_running{false};
};

struct DaemonState {
  // Guards the local file-explore route; also stored in ".fda-token" in the scratch folder.
  std::string fda_token;

  EventSender event_tx;
  std::shared_ptr<EventEmitter> emitter;

  // Long-lived services, filled as start-up proceeds; empty until then.
  std::shared_ptr<utils::AsyncSlot<std::shared_ptr<services::RegistryIndex>>> registry_index;
  utils::AsyncSlot<std::shared_ptr<workers::GpuScheduler>> gpu_scheduler;
  utils::AsyncSlot<std::shared_ptr<integrations::transcription::TranscriptionEngine>> transcription_service;
  utils::AsyncSlot<std::shared_ptr<integrations::ollama::OllamaSidecar>> ollama_sidecar;
  utils::AsyncSlot<std::shared_ptr<integrations::swiftlm::SwiftlmSidecar>> swiftlm_sidecar;
  std::atomic<bool> swiftlm_warming{false};

  // Newest first, at most kRecentGpuCompletions entries.
  utils::AsyncShared<std::vector<GpuCompletion>> recent_gpu_completions;
  std::atomic<std::uint64_t> session_success{0};
  std::atomic<std::uint64_t> session_skipped{0};
  std::atomic<std::uint64_t> session_failed{0};

  std::atomic<bool> vlm_circuit_open{false};
  utils::AsyncShared<std::optional<std::string>> vlm_circuit_reason;

  std::shared_ptr<std::atomic<bool>> preempt_requested = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<utils::AsyncNotify> preempt_notify = std::make_shared<utils::AsyncNotify>();
  std::shared_ptr<std::atomic<bool>> transcription_active = std::make_shared<std::atomic<bool>>(false);

  // The speech work wake-up: a handler that adds or resets speech work raises the flag, then
  // notifies; the speech scanner waits on the notification, which keeps one signal for it.
  std::shared_ptr<std::atomic<bool>> new_recording = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<utils::AsyncNotify> transcription_wakeup = std::make_shared<utils::AsyncNotify>();

  // Unix seconds of the dispatch loop's last take from the queue.
  std::atomic<std::uint64_t> heartbeat_secs{0};

  std::mutex worker_names_mu;  // held only to copy or replace worker_names
  std::vector<std::string> worker_names;
  std::atomic<bool> workers_running{false};
  std::atomic<bool> shutting_down{false};
  // A held start (before onboarding, or with a vault migration pending): only the HTTP server
  // runs until the set-up gate clears and the workers have started.
  std::atomic<bool> setup_held{false};

  utils::AsyncShared<std::optional<std::string>> startup_stage{std::string("Starting…")};
  std::shared_ptr<VoiceMemosWatch> voice_memos_watch;

  // The person's consent to report follow-ups, granted by POST /troubleshoot/follow-up and used
  // up by the follow-up's submissions.
  std::shared_ptr<support::FollowUpApprovals> follow_up_approvals;

  // The folder this start's fresh install found at the default data-folder place and left alone.
  // Set by the start-up before the state is shared, read-only after.
  std::optional<std::string> declined_vault_folder;

  explicit DaemonState(EventSender bus) : event_tx(std::move(bus)) {}
  DaemonState(const DaemonState&) = delete;
  DaemonState& operator=(const DaemonState&) = delete;
};

// Builds the state: a new bus (capacity 1024, no receiver yet), the emitter, the process-wide
// sender (first state wins), a fresh token written to the scratch folder (a failure is only
// logged), the heartbeat stamped now and the stage "Starting…". Cannot fail.
std::shared_ptr<DaemonState> daemon_state_new();

// Replaces the start-up stage; none clears it.
boost::asio::awaitable<void> set_startup_stage(DaemonState& state, std::optional<std::string> stage);

// A new receiver of the bus; it sees what is published after the call.
EventReceiver subscribe_daemon_events(const DaemonState& state);
std::size_t daemon_event_receiver_count(const DaemonState& state);

// Whole seconds since the heartbeat stamp; 0 when the stamp lies in the future.
std::uint64_t heartbeat_age_secs(const DaemonState& state);
bool workers_running(const DaemonState& state);

// Raises the new-recording flag (an atomic exchange), then wakes one waiter of the speech
// wake-up, or keeps the signal for the next one.
void wake_speech_scanner(DaemonState& state);

// A copy of the worker names, and their replacement as a whole.
std::vector<std::string> worker_names(DaemonState& state);
void set_worker_names(DaemonState& state, std::vector<std::string> names);

// Puts a finished job at the front of the recent list, keeping the newest 30.
boost::asio::awaitable<void> record_gpu_completion(DaemonState& state, GpuCompletion completion);

// What the GPU completion step writes to and publishes through; they live as long as `state`.
workers::GpuCompletionSink gpu_completion_sink(DaemonState& state);
workers::GpuEventFn gpu_event_fn(const DaemonState& state);

}  // namespace tavrin::daemon
