/*
 * Turns the outcome of a finished GPU job into a completion record, counters and events.
 * complete_gpu_job is the entry point: caption jobs first pass through the circuit breaker, then,
 * if there is a sink, a successful job's note is read for a preview and the record is stored and
 * announced. The failure streak belongs to the caller and must be carried from one call to the
 * next, while the open circuit and its reason live in the sink.
 */
#include "workers/gpu_scheduler_completion.h"

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

#include "base/log.h"
#include "text/truncate.h"
#include "text/utf8.h"
#include "text/words.h"
#include "time/civil.h"
#include "time/rfc3339.h"
#include "utils/async/blocking_bridge.h"
#include "utils/files/file_io.h"
#include "utils/frontmatter.h"

namespace tavrin::workers {
namespace {

constexpr std::string_view kLog = "tavrin::workers::gpu_scheduler_loop";
// Counted in characters, whereas the limit below counts bytes.
constexpr std::size_t kPreviewChars = 160;
constexpr std::size_t kTripReasonBytes = 200;

// Counts a finished caption job; answers the trip message when this job opens the circuit.
boost::asio::awaitable<void> feed_circuit_breaker(const GpuJobOutcome& outcome, const GpuEventFn& emit,
                                                  GpuCompletionSink* sink, std::uint32_t& fatal_streak) {
  using Kind = GpuJobOutcome::Kind;
  // Only a completed job ends the streak. Skipped jobs and failures without an engine fault leave
  // it alone, so fault, skip, fault counts as 2.
  if (outcome.kind == Kind::completed) fatal_streak = 0;
  if (outcome.kind != Kind::failed || !outcome.engine_fault) co_return;
  // Stops at the maximum, because wrapping to 0 would look like a recovery.
  if (fatal_streak < std::numeric_limits<std::uint32_t>::max()) ++fatal_streak;
  if (fatal_streak < kVlmCircuitThreshold || !sink) co_return;
  // exchange answers the previous value, so only the job that flips the flag goes on to log and
  // emit; later faults end here while the circuit stays open.
  if (sink->vlm_circuit_open.exchange(true)) co_return;
  auto message =
      fmt::format("VLM backend produced {} consecutive fatal errors — pausing captioning. Last: {}",
                  fatal_streak, truncate_with_ellipsis(outcome.reason, kTripReasonBytes));
  TV_WARN(kLog, "{}", message);
  // The reason is stored before the event goes out, so a listener that reacts to the event can
  // already read it.
  co_await sink->vlm_circuit_reason.set(message);
  emit("vlm-circuit-tripped", nlohmann::json{{"reason", message}});
}

struct SuccessFacts {
  std::optional<std::string> preview, photo_uuid, media_type;
};

// What a successful job left in its note; nothing when the note cannot be read or parsed.
boost::asio::awaitable<SuccessFacts> read_success_facts(const GpuWorkItem& item) {
  // A named job: g++ 12 frees a capturing temporary twice when it is a coroutine's argument.
  const std::filesystem::path& path = item.asset_path;
  // Capturing by reference works because this coroutine stays suspended, with item alive in the
  // caller, until the read has finished.
  auto read_note = [&path] { return utils::file_io::read_utf8_text(path); };
  auto note = co_await utils::spawn_blocking_and_wait(read_note);
  // A missing note only costs the extra facts; the job is still recorded as a success.
  if (!note) co_return SuccessFacts{};
  auto fm = utils::parse_asset_note(*note);
  if (!fm) co_return SuccessFacts{};
  SuccessFacts facts{std::nullopt, fm->photo_uuid, fm->media_type};
  // Stays null for triage, which has no text to preview. The test below therefore checks the
  // pointer first and then whether the note holds the text.
  const std::optional<std::string>* source = nullptr;
  if (item.work_type == GpuWorkType::whisper) source = &fm->transcription;
  if (item.work_type == GpuWorkType::vlm) source = &fm->caption;
  if (source && *source) facts.preview = completion_preview(**source);
  co_return facts;
}

}  // namespace

std::string_view gpu_job_outcome_text(GpuJobOutcome::Kind kind) {
  switch (kind) {
    case GpuJobOutcome::Kind::completed:
      return "success";
    case GpuJobOutcome::Kind::skipped:
      return "skipped";
    case GpuJobOutcome::Kind::failed:
      return "failed";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so compilers can
  // warn when a new kind is not handled.
  return "failed";
}

// max_bytes does not include the ellipsis, which adds 3 bytes in UTF-8: with a limit of 200 the
// result can reach 203 bytes.
std::string truncate_with_ellipsis(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  std::string out(text::prefix_within_bytes(text, max_bytes));
  out += "…";
  return out;
}

std::string completion_preview(std::string_view text) {
  std::string joined = text::join_words(text, kPreviewChars);
  // The joined text is measured again, in characters: 160 pass unchanged, while 161 become the
  // first 160 plus the ellipsis.
  if (text::char_count(joined) <= kPreviewChars) return joined;
  std::string clipped(text::first_chars(joined, kPreviewChars));
  clipped += "…";
  return clipped;
}

// Newest first, so shrinking the vector drops the oldest entry. The caller must hold the list's
// write lock.
void push_recent_completion(std::vector<GpuCompletion>& recent, GpuCompletion completion) {
  recent.insert(recent.begin(), std::move(completion));
  if (recent.size() > kRecentGpuCompletions) recent.resize(kRecentGpuCompletions);
}

boost::asio::awaitable<void> complete_gpu_job(const GpuWorkItem& item, const GpuJobOutcome& outcome,
                                              const GpuEventFn& emit, GpuCompletionSink* sink,
                                              std::uint32_t& fatal_streak) {
  // Runs before the sink check so that the streak is kept up even without a sink.
  if (item.work_type == GpuWorkType::vlm) co_await feed_circuit_breaker(outcome, emit, sink, fatal_streak);
  if (!sink) co_return;

  // Measured from the enqueue, so it includes the time spent waiting in the queue, but it is taken
  // before the note is read.
  const auto wall_ms = static_cast<std::uint64_t>(std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               item.enqueued_at)
             .count()));
  const bool success = outcome.kind == GpuJobOutcome::Kind::completed;
  SuccessFacts facts;
  if (success) facts = co_await read_success_facts(item);

  GpuCompletion record;
  record.work_type = std::string(gpu_work_type_text(item.work_type));
  record.model_name = item.model_name;
  record.asset_path = text::utf8_lossy(item.asset_path.native());
  record.completed_at = timefmt::config_timestamp_text(timefmt::now());
  record.wall_ms = wall_ms;
  record.outcome = std::string(gpu_job_outcome_text(outcome.kind));
  if (!success) record.reason = outcome.reason;
  record.preview = std::move(facts.preview);
  record.photo_uuid = std::move(facts.photo_uuid);
  record.media_type = std::move(facts.media_type);

  switch (outcome.kind) {
    case GpuJobOutcome::Kind::completed:
      sink->session_success.fetch_add(1);
      break;
    case GpuJobOutcome::Kind::skipped:
      sink->session_skipped.fetch_add(1);
      break;
    case GpuJobOutcome::Kind::failed:
      sink->session_failed.fetch_add(1);
      break;
  }

  // Built before the record is moved into the list below, which would leave its strings
  // unspecified. A success carries "reason" as null rather than dropping the key.
  nlohmann::json payload{{"asset_path", record.asset_path},
                         {"outcome", record.outcome},
                         {"reason", record.reason ? nlohmann::json(*record.reason) : nlohmann::json(nullptr)},
                         {"wall_ms", record.wall_ms},
                         {"work_type", record.work_type}};
  {
    // The inner scope releases the list before emit runs, so a listener can read it and finds this
    // record there.
    auto list = co_await sink->recent.write();
    push_recent_completion(*list, std::move(record));
  }
  emit("gpu-scheduler-completed", payload);
}

}  // namespace tavrin::workers
