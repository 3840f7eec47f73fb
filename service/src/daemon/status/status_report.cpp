/*
 * Builds the /status record from the shared state, process-wide slots and the configuration. The
 * coroutine first does the work that may suspend, taking read locks one at a time and noting the
 * time since the start after a step. Those notes become one warning line when the total passes two
 * seconds. What needs no wait is filled in last, after that check, so it does not count towards
 * the logged time. An unreadable configuration does not stop the report: it only changes or leaves
 * out the fields drawn from it.
 */
#include "daemon/status/status_report.h"

#include <fmt/format.h>
#include <unistd.h>

#include "base/log.h"
#include "daemon/state.h"
#include "daemon/status/build_facts.h"
#include "integrations/agents/agent_harness.h"
#include "services/config_service.h"
#include "services/round_take/take_notices.h"
#include "workers/dreamer/bills_night.h"
#include "workers/vault_sync/sync_status_slot.h"

namespace tavrin::daemon {

namespace {
constexpr std::string_view kLog = "tavrin::daemon::status_report";
using Clock = std::chrono::steady_clock;
}  // namespace

WhisperBackend whisper_backend_for(standin::EngineDevice device, const Result<models::AppConfig>& config) {
  if (device == standin::EngineDevice::cpu) {
    return config && config->cpu_only_transcription ? WhisperBackend::cpu_by_config
                                                    : WhisperBackend::cpu_fallback;
  }
  // The engine is built without a GPU backend on every architecture.
  return WhisperBackend::cpu_build;
}

std::string agent_harness_word(const Result<models::AppConfig>& config) {
  return std::string(
      integrations::agents::harness_for(config ? config->agent_harness : models::AgentHarnessKind::claude)
          .harness_name());
}

std::optional<std::string> slow_status_line(std::chrono::duration<double> total, const StepTimes& steps) {
  // Exactly 2.0 seconds still logs nothing. The times in the list are cumulative, so a step's own
  // cost is the difference from the one before: "a 0.1s, b 2.3s" means b took 2.2 seconds.
  if (total.count() <= 2.0) return std::nullopt;
  std::string list;
  for (const auto& [label, at] : steps) {
    if (!list.empty()) list += ", ";
    list += fmt::format("{} {:.1f}s", label, at.count());
  }
  return fmt::format("/status took {:.1f}s; cumulative after each step: {}", total.count(), list);
}

namespace {
// Kept out of the coroutine so the configuration records stay off its frame.
std::optional<WhisperBackend> current_whisper_backend(
    const integrations::transcription::TranscriptionEngine& service) {
  auto device = standin::try_transcription_engine_device(service);
  // A busy engine or one without a model gives none, and the key is then left out of the answer
  // instead of making the request wait.
  if (!device) return std::nullopt;
  return whisper_backend_for(*device, services::load_app_config());
}

void fill_without_waiting(DaemonStatus& s, const DaemonState& state) {
  s.vault_sync = workers::vault_sync::vault_sync_snapshot();
  s.workers_running = workers_running(state);
  s.version = app_version();
  s.build = bundle_build_number();
  s.git_commit = build_facts().git_commit;
  s.pid = static_cast<std::uint32_t>(::getpid());
  s.declined_vault_folder = state.declined_vault_folder;
  s.session_host = std::string(kSessionHost);
  const auto config = services::load_app_config();
  s.agent_harness = agent_harness_word(config);
  // Without a readable configuration the path stays none and its key is left out, while the
  // harness above still gets its default word.
  if (config) s.vault_path = config->tavrin_path;
  s.running = true;
}
}  // namespace

// The state is taken by value so that the coroutine shares ownership of it across its suspensions.
boost::asio::awaitable<DaemonStatus> build_daemon_status(std::shared_ptr<DaemonState> state) {
  const auto start = Clock::now();
  StepTimes steps;

  DaemonStatus s;
  s.worker_names = worker_names(*state);
  auto exe = executable_facts();
  s.binary_path = std::move(exe.path);
  s.binary_mtime = exe.mtime;
  s.vlm_circuit_open = state->vlm_circuit_open.load();
  if (s.vlm_circuit_open) s.vlm_circuit_reason = co_await state->vlm_circuit_reason.get();
  s.swiftlm_warming = state->swiftlm_warming.load();
  s.bills_check_not_run = workers::bills_check_not_run();
  if (std::string held = services::round_take::unwritten_take_notices(); !held.empty())
    s.round_notices_unwritten = std::move(held);
  steps.emplace_back("worker_names", Clock::now() - start);

  {
    // The guard lives until the block closes: the read lock is held while the queue is counted and
    // released before the next step.
    auto scheduler = co_await state->gpu_scheduler.read();
    steps.emplace_back("gpu_scheduler lock", Clock::now() - start);
    // Both an empty slot and a null pointer in it leave `pending_items` at 0.
    if (scheduler->has_value() && **scheduler)
      s.pending_items = (co_await workers::gpu_scheduler_status_counts(***scheduler)).queue_length;
  }
  steps.emplace_back("scheduler queue", Clock::now() - start);

  s.transcription_active = state->transcription_active->load();
  s.heartbeat_age_secs = heartbeat_age_secs(*state);
  // Needs `pending_items` and `transcription_active` set above. The two results are exact
  // opposites: an empty queue during a transcription gives idle false, processing true.
  s.dispatch_idle = s.pending_items == 0 && !s.transcription_active;
  s.processing_active = s.transcription_active || s.pending_items > 0;

  s.startup_stage = co_await state->startup_stage.get();
  steps.emplace_back("startup_stage lock", Clock::now() - start);

  {
    auto service = co_await state->transcription_service.read();
    if (service->has_value() && **service) {
      s.whisper_backend = current_whisper_backend(***service);
    }
  }
  steps.emplace_back("transcription service", Clock::now() - start);

  if (auto line = slow_status_line(Clock::now() - start, steps)) TV_WARN(kLog, "{}", *line);
  // A backend of none compares unequal here, so a busy engine gets no reason either.
  if (s.whisper_backend == WhisperBackend::cpu_fallback)
    s.whisper_backend_reason = std::string(kCpuFallbackReason);

  fill_without_waiting(s, *state);
  co_return s;
}

}  // namespace tavrin::daemon
