/*
 * Finds notes that wait for transcription, captioning or triage and puts them into the shared GPU
 * queue. Three endless scanner loops each run one pass at a time: a pass reloads the
 * configuration, stops early when its feature is off, collects candidates and queues a limited
 * number that are not already waiting. The speech loop wakes on a pause or a signal, while the
 * caption and triage loops follow a Ticker. A fourth loop logs the state of the queue. Passes
 * borrow the inputs by reference, so the loops take their own copy and keep it alive.
 */
#include "workers/gpu_scheduler_loop/scanners.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fmt/format.h>

#include <mutex>

#include "base/log.h"
#include "decisions/money_round/log_throttle.h"
#include "models/derived_settings.h"
#include "services/config_service.h"
#include "services/registry_index/queries/work_queues.h"
#include "services/registry_index/store/registry_index.h"
#include "services/vault_layout/identity_folder.h"
#include "utils/async/blocking_bridge.h"
#include "workers/vlm_processor/pending_caption_scan.h"

namespace tavrin::workers {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
constexpr std::size_t kSpeechPerPass = 10;
// Two limits apply to captions: how many candidates are checked against the queue and how many are
// added. If the first 25 of 60 candidates are already waiting, the pass checks 15 more, queues
// those and stops at 40 with 15 added, below the limit of 20.
constexpr std::size_t kCaptionLookedAt = 40;
constexpr std::size_t kCaptionPerPass = 20;
constexpr std::size_t kTriagePerPass = 10;
// Compared before a pass adds anything: with 9 triage jobs counted the pass still runs and may add
// 10 more, while with 10 it adds none.
constexpr std::uint64_t kTriageWaitingMax = 9;

asio::awaitable<bool> waiting(GpuScheduler& queue, const fs::path& path) {
  auto check = gpu_scheduler_is_queued(queue, path);
  co_return co_await std::move(check);
}

asio::awaitable<void> enqueue(GpuScheduler& queue, const fs::path& path, GpuWorkType type,
                              GpuPriority priority, const std::string& model,
                              std::optional<std::int64_t> captured_at) {
  auto add = gpu_scheduler_enqueue(queue, path, type, priority, model, captured_at);
  co_await std::move(add);
}

// The candidates of the index, kept to the active identity's folder; none when the index must
// be replaced by the file scan.
asio::awaitable<std::optional<std::vector<CaptionCandidate>>> caption_candidates_from_index(
    const GpuLoopInputs& in) {
  // Starts as an error only because a Result needs a value; the query below replaces it.
  Result<std::vector<services::QueuedItem>> rows = fail("not open");
  {
    // The guard lives to the end of this block, and the reference into the slot must not be used
    // after it.
    auto slot = co_await in.registry_index->read();
    // Both an unset slot and a slot holding a null pointer mean there is no index to ask.
    if (!slot->has_value() || !**slot) co_return std::nullopt;
    const services::RegistryIndex& index = ***slot;
    rows = utils::run_blocking([&] { return services::registry_pending_visual_items(index); });
    if (!rows) {
      TV_WARN(kGpuLoopLog, "VLM: Failed to query registry index: {}", rows.error().to_string());
      co_return std::nullopt;
    }
  }
  std::vector<CaptionCandidate> out;
  // An empty list is an answer and not a failure: returning nullopt here would make vlm_scan_pass
  // scan all the files whenever nothing is pending.
  if (rows->empty()) {
    TV_DEBUG(kGpuLoopLog, "VLM processor: Registry index reports no pending visual assets");
    co_return out;
  }
  const fs::path registry = in.registry_dir;
  utils::run_blocking([&] {
    // Loaded once per pass: with no active identity every row is kept.
    const bool scoped = services::load_current_identity_folder().has_value();
    for (auto& row : *rows)
      if (!scoped || services::path_in_current_identity_folder(fs::path(row.file_path), registry))
        out.push_back({fs::path(row.file_path), row.captured_at});
  });
  TV_INFO(kGpuLoopLog, "VLM scan (via index): {} pending visual assets for current account", out.size());
  co_return out;
}

// What wakes the speech scanner: its own 10-second pause or the service's speech wake-up,
// forwarded into one private notification. A stale pause that fires after a wake-up only makes
// the next pass come early.
struct SpeechWake {
  utils::AsyncNotify wake;
  std::mutex mu;
  // Goes up each time the scanner wakes. A pause started under 0 that ends after a signal has
  // moved this to 1 sees the difference and stays silent.
  std::uint64_t generation = 0;
  // Set by the forwarder and cleared by the scanner; it decides only whether the wake-up is logged
  // as a signal.
  bool by_signal = false;
};

asio::awaitable<void> forward_speech_signal(std::shared_ptr<SpeechWake> w,
                                            std::shared_ptr<utils::AsyncNotify> signal) {
  for (;;) {
    co_await signal->notified();
    {
      std::lock_guard lock(w->mu);
      // Set before the notification, so the scanner it wakes finds the flag already there.
      w->by_signal = true;
    }
    w->wake.notify_one();
  }
}

// Nothing cancels this timer when a signal comes first: it runs to its end and then compares
// generations, so several pauses can be pending after a burst of signals.
asio::awaitable<void> speech_pause(std::shared_ptr<SpeechWake> w, std::uint64_t generation) {
  asio::steady_timer timer(co_await asio::this_coro::executor, kSpeechScanPause);
  boost::system::error_code ec;
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  {
    std::lock_guard lock(w->mu);
    if (w->generation != generation) co_return;
  }
  w->wake.notify_one();
}

// A periodic timer whose first tick is at once and whose missed ticks follow at once.
struct Ticker {
  asio::steady_timer timer;
  std::chrono::steady_clock::duration every;
  std::chrono::steady_clock::time_point next = std::chrono::steady_clock::now();
  asio::awaitable<void> tick() {
    timer.expires_at(next);
    boost::system::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    // Counts from the previous due time and not from now. With an interval of 10 seconds and a
    // first pass of 25, the ticks due at 10 and 20 fire at once, and if those passes are short the
    // next one waits until 30.
    next += every;
  }
};

}  // namespace

// Goes through the items in the given order and returns how many were queued. Skipped items do not
// use up the limit: if the first 3 of 15 are already waiting, items 4 to 13 are queued and the
// last 2 are left for a later pass. A null retries means that no item is held back.
asio::awaitable<std::size_t> queue_speech_candidates(GpuScheduler& queue, std::vector<PendingAudioItem> items,
                                                     std::string model, bool service_made_only,
                                                     const SpeechRetries* retries) {
  std::size_t queued = 0;
  for (const auto& item : items) {
    if (queued >= kSpeechPerPass) break;
    if (service_made_only && !item.service_made) continue;
    if (retries && !retries->due(item.note_path.native())) continue;
    if (co_await waiting(queue, item.note_path)) continue;
    // Recordings made in the app go ahead of other audio, as someone is likely to be looking at
    // them.
    const GpuPriority priority = item.app_recorded ? GpuPriority::immediate : GpuPriority::high;
    co_await enqueue(queue, item.note_path, GpuWorkType::whisper, priority, model, item.captured_at);
    ++queued;
  }
  co_return queued;
}

asio::awaitable<std::size_t> queue_caption_candidates(GpuScheduler& queue,
                                                      std::vector<CaptionCandidate> candidates,
                                                      std::string model) {
  std::size_t queued = 0;
  const std::size_t looked_at = std::min(candidates.size(), kCaptionLookedAt);
  for (std::size_t i = 0; i < looked_at && queued < kCaptionPerPass; ++i) {
    if (co_await waiting(queue, candidates[i].path)) continue;
    co_await enqueue(queue, candidates[i].path, GpuWorkType::vlm, GpuPriority::low, model,
                     candidates[i].captured_at);
    ++queued;
  }
  co_return queued;
}

asio::awaitable<std::size_t> whisper_scan_pass(const GpuLoopInputs& in) {
  // Read again on each pass, so a changed setting takes effect without restarting the scanner. A
  // configuration that cannot be loaded just ends this pass.
  auto config = load_gpu_config();
  if (!config) co_return 0;
  const models::AppFeatures features = models::effective_app_features(*config);
  if (!features.transcribe_audio) co_return 0;
  // The Voice Memos switch governs that source only: what the service itself recorded, imported
  // or took in is always transcribed, so nothing it made is left pending for good.
  const bool service_made_only = !features.capture_voice_memos;
  std::string model = "whisper-" + config->whisper_model;
  auto scan = find_pending_audio_assets(in.registry_dir, *in.registry_index, service_made_only);
  std::vector<PendingAudioItem> items = co_await std::move(scan);
  auto add = queue_speech_candidates(*in.scheduler, std::move(items), std::move(model), service_made_only,
                                     in.speech_retries.get());
  co_return co_await std::move(add);
}

asio::awaitable<std::size_t> vlm_scan_pass(const GpuLoopInputs& in) {
  auto config = load_gpu_config();
  if (!config) co_return 0;
  if (!models::effective_app_features(*config).caption_photos) co_return 0;
  // Without service state the circuit counts as closed. The check comes before the probe, so an
  // open circuit also spares the backend a request.
  if (in.service && in.service->vlm_circuit_open && in.service->vlm_circuit_open->load()) {
    TV_DEBUG(kGpuLoopLog, "VLM scanner: circuit open, skipping scan");
    co_return 0;
  }
  const bool swiftlm = config->vlm_backend == models::VlmBackend::swiftlm;
  const std::string ollama_url = utils::run_blocking([&] { return local_ollama_url(in.steps); });
  const integrations::VlmClient client =
      integrations::vlm_client_for_backend(swiftlm, ollama_url, local_swiftlm_url());
  // Only whether the call succeeds matters here; the listed models are not compared with the
  // configured one.
  auto probe = integrations::vlm_list_models(client);
  auto listed = co_await std::move(probe);
  if (!listed) {
    const std::string detail = fmt::format("{} unreachable ({})", client.name(), listed.error().to_string());
    if (decisions::log_throttle_allows("vlm.scanner.backend", detail)) {
      TV_WARN(kGpuLoopLog, "VLM scanner: not queueing captions: {}", detail);
      // Where it was looked for: the sidecar's port, the user's, or OLLAMA_HOST's.
      TV_WARN(kGpuLoopLog, "VLM scanner: {} was looked for at {}", client.name(),
              swiftlm ? local_swiftlm_url() : ollama_url);
    }
    // The pass still queues nothing after the start has been awaited; a later tick probes the
    // backend again. SwiftLM has no such start step here.
    if (!swiftlm && in.service && in.service->ensure_ollama) {
      auto start = in.service->ensure_ollama();
      co_await std::move(start);
    }
    co_return 0;
  }
  auto from_index = caption_candidates_from_index(in);
  std::optional<std::vector<CaptionCandidate>> candidates = co_await std::move(from_index);
  if (!candidates) {
    TV_WARN(kGpuLoopLog, "VLM: Registry index unavailable, falling back to full file scan");
    auto scan = scan_pending_visual_assets(in.registry_dir);
    std::vector<fs::path> paths = co_await std::move(scan);
    // The optional is empty at this point and needs a vector before anything can be pushed. The
    // file scan yields paths alone, so these jobs are queued without a capture time.
    candidates.emplace();
    for (auto& p : paths) candidates->push_back({std::move(p), std::nullopt});
  }
  auto add = queue_caption_candidates(*in.scheduler, std::move(*candidates), config->vlm_model);
  co_return co_await std::move(add);
}

asio::awaitable<std::size_t> triage_scan_pass(const GpuLoopInputs& in) {
  auto config = load_gpu_config();
  if (!config) co_return 0;
  if (!config->triage_enabled) co_return 0;
  const std::string model = config->triage_model;
  const GpuQueueCounts counts = co_await gpu_scheduler_status_counts(*in.scheduler);
  if (counts.triage > kTriageWaitingMax) co_return 0;
  // Stays an error when the index is not open, so that case and a failed query share the exit
  // below. Unlike captions, triage has no file scan to fall back on.
  Result<std::vector<std::string>> paths = fail("Registry index not initialized");
  {
    auto slot = co_await in.registry_index->read();
    if (slot->has_value() && **slot) {
      const services::RegistryIndex& index = ***slot;
      paths = utils::run_blocking([&] { return services::registry_pending_triage_items(index); });
    }
  }
  if (!paths) {
    TV_DEBUG(kGpuLoopLog, "Triage scanner: failed to find pending: {}", paths.error().to_string());
    co_return 0;
  }
  std::size_t queued = 0;
  for (const auto& text : *paths) {
    if (queued >= kTriagePerPass) break;
    const fs::path path(text);
    if (co_await waiting(*in.scheduler, path)) continue;
    co_await enqueue(*in.scheduler, path, GpuWorkType::triage, GpuPriority::normal, model, std::nullopt);
    ++queued;
  }
  co_return queued;
}

// Gives no line when the queue is empty and no job is running, which keeps an idle service's log
// quiet. With 2 waiting (1 whisper, 1 vlm), 7 processed and "a.md" running it reads: GPU
// scheduler: queue=2 (whisper=1, vlm=1, triage=0), processed=7, active=Some("a.md").
std::optional<std::string> queue_status_line(const GpuQueueCounts& c) {
  if (c.queue_length == 0 && !c.current) return std::nullopt;
  const std::string active = c.current ? fmt::format("Some(\"{}\")", *c.current) : std::string("None");
  return fmt::format("GPU scheduler: queue={} (whisper={}, vlm={}, triage={}), processed={}, active={}",
                     c.queue_length, c.whisper, c.vlm, c.triage, c.processed, active);
}

asio::awaitable<void> run_whisper_scanner(GpuLoopInputs in) {
  TV_INFO(kGpuLoopLog, "Whisper scanner started");
  auto wake = std::make_shared<SpeechWake>();
  auto executor = co_await asio::this_coro::executor;
  // Without a speech_work notification the scanner runs on its pauses alone.
  if (in.speech_work) asio::co_spawn(executor, forward_speech_signal(wake, in.speech_work), asio::detached);
  for (;;) {
    std::uint64_t generation = 0;
    {
      std::lock_guard lock(wake->mu);
      generation = wake->generation;
    }
    asio::co_spawn(executor, speech_pause(wake, generation), asio::detached);
    // The first pass also waits here, for a pause or a signal, whereas the caption and triage
    // scanners begin at once.
    co_await wake->wake.notified();
    bool by_signal = false;
    {
      std::lock_guard lock(wake->mu);
      // Done before the pass starts, so a pause left over from this round cannot wake the scanner
      // once it has seen the new number.
      ++wake->generation;
      by_signal = std::exchange(wake->by_signal, false);
    }
    if (by_signal) TV_DEBUG(kGpuLoopLog, "Whisper scanner: woken by notify");
    auto pass = whisper_scan_pass(in);
    co_await std::move(pass);
  }
}

asio::awaitable<void> run_vlm_scanner(GpuLoopInputs in) {
  TV_INFO(kGpuLoopLog, "VLM scanner started");
  Ticker ticker{asio::steady_timer(co_await asio::this_coro::executor), kCaptionScanInterval};
  for (;;) {
    co_await ticker.tick();
    auto pass = vlm_scan_pass(in);
    co_await std::move(pass);
  }
}

asio::awaitable<void> run_triage_scanner(GpuLoopInputs in) {
  TV_INFO(kGpuLoopLog, "Triage scanner started");
  Ticker ticker{asio::steady_timer(co_await asio::this_coro::executor), kTriageScanInterval};
  for (;;) {
    co_await ticker.tick();
    auto pass = triage_scan_pass(in);
    co_await std::move(pass);
  }
}

asio::awaitable<void> run_queue_status_logger(std::shared_ptr<GpuScheduler> queue) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    // Counts from now, so late rounds are not made up for, and the first line can appear only
    // after a full interval.
    timer.expires_after(kQueueStatusInterval);
    boost::system::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    const GpuQueueCounts counts = co_await gpu_scheduler_status_counts(*queue);
    if (auto line = queue_status_line(counts)) TV_INFO(kGpuLoopLog, "{}", *line);
  }
}

}  // namespace tavrin::workers
