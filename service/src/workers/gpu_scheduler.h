// The GPU work queue: every job that needs a local model (speech, captions, triage) waits here
// so that the machine runs one such job at a time. Producers are the scanners and the request
// handlers; the only consumer is the dispatch loop. Nothing is persisted: after a restart the
// scanners find the pending work again.
//
// A GpuScheduler is shared by reference counting. Its state sits behind one asynchronous lock,
// held for a whole operation and never across another wait; the wake-up keeps one permit when
// nobody waits, so an enqueue that lands before the dispatch loop starts waiting is not lost.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/describe.h"
#include "utils/async/notify.h"
#include "utils/async/rw_lock.h"

namespace tavrin::workers {

enum class GpuWorkType { whisper = 0, vlm = 1, triage = 2 };
constexpr auto describe_enum(GpuWorkType) {
  using W = codec::EnumWord<GpuWorkType>;
  return std::array{W{GpuWorkType::whisper, "whisper"}, W{GpuWorkType::vlm, "vlm"},
                    W{GpuWorkType::triage, "triage"}};
}

// Lowest to highest.
enum class GpuPriority { low = 0, normal = 1, high = 2, immediate = 3 };
constexpr auto describe_enum(GpuPriority) {
  using W = codec::EnumWord<GpuPriority>;
  return std::array{W{GpuPriority::low, "Low"}, W{GpuPriority::normal, "Normal"},
                    W{GpuPriority::high, "High"}, W{GpuPriority::immediate, "Immediate"}};
}

// "whisper", "vlm", "triage"; "Low", "Normal", "High", "Immediate".
std::string_view gpu_work_type_text(GpuWorkType type);
std::string_view gpu_priority_text(GpuPriority priority);

struct GpuWorkItem {
  std::optional<std::int64_t> captured_at;  // as the index stores it; none when unknown
  std::string model_name;
  std::filesystem::path asset_path;                   // the asset's note
  std::chrono::steady_clock::time_point enqueued_at;  // set by the queue
  std::uint64_t seq = 0;                              // set by the queue
  GpuWorkType work_type = GpuWorkType::whisper;
  GpuPriority priority = GpuPriority::low;
};

// The queue's order: higher priority first; then a known capture time before an unknown one
// and the later capture first; then the older item (smaller seq). True when `a` goes after `b`.
// Items with distinct seq are never equal.
bool gpu_item_less(const GpuWorkItem& a, const GpuWorkItem& b);

// One line of a queue listing; its JSON keys come in this order.
struct QueueSnapshotItem {
  std::string asset_path;  // invalid UTF-8 replaced
  GpuWorkType work_type = GpuWorkType::whisper;
  GpuPriority priority = GpuPriority::low;
  std::uint64_t enqueued_at_ago_ms = 0;
  std::string model_name;
};
template <class V>
void describe(V& v, QueueSnapshotItem& r) {
  v.record("QueueSnapshotItem");
  v(codec::field("asset_path", r.asset_path));
  v(codec::field("work_type", r.work_type));
  v(codec::field("priority", r.priority));
  v(codec::field("enqueued_at_ago_ms", r.enqueued_at_ago_ms));
  v(codec::field("model_name", r.model_name));
}

struct GpuQueueCounts {
  std::optional<std::string> current;  // the running job, as currently_processing holds it
  std::uint64_t queue_length = 0;
  std::uint64_t whisper = 0;
  std::uint64_t vlm = 0;
  std::uint64_t triage = 0;
  std::uint64_t processed = 0;
  std::uint64_t whisper_voice = 0;  // whisper items with a path component "voice"
  std::uint64_t whisper_other = 0;
};

struct GpuSchedulerState {
  std::vector<GpuWorkItem> queue;  // a binary heap by gpu_item_less, greatest at the front
  // The running job: its work type text, ":" and its path (invalid UTF-8 replaced).
  std::optional<std::string> currently_processing;
  // The model of the last job picked in plain order or as an immediate job.
  std::optional<std::string> current_model;
  std::uint64_t next_seq = 0;
  std::uint64_t items_processed_session = 0;
  std::uint32_t same_model_streak = 0;
  std::uint32_t same_model_limit = 10;
};

// Reach the state only through the functions below. Not copyable or movable.
struct GpuScheduler {
  GpuScheduler() = default;
  GpuScheduler(const GpuScheduler&) = delete;
  GpuScheduler& operator=(const GpuScheduler&) = delete;

  utils::AsyncRwLock lock;  // taken for writing by every operation
  GpuSchedulerState state;
  utils::AsyncNotify wake;
};

// An empty queue, no current job or model, counters at 0, a same-model limit of 10.
std::shared_ptr<GpuScheduler> gpu_scheduler_new();

// Queues one item (seq and enqueued_at stamped under the lock), then sends one wake-up. Adds
// duplicates as given: producers that must not ask gpu_scheduler_is_queued first.
boost::asio::awaitable<void> gpu_scheduler_enqueue(GpuScheduler& s, std::filesystem::path asset_path,
                                                   GpuWorkType work_type, GpuPriority priority,
                                                   std::string model_name,
                                                   std::optional<std::int64_t> captured_at);
// The request handlers' form: always "Immediate".
boost::asio::awaitable<void> gpu_scheduler_enqueue_immediate(GpuScheduler& s,
                                                             std::filesystem::path asset_path,
                                                             GpuWorkType work_type, std::string model_name,
                                                             std::optional<std::int64_t> captured_at);

// Whether a waiting item (any work type) has this path, compared component by component. The
// running job is not waiting.
boost::asio::awaitable<bool> gpu_scheduler_is_queued(GpuScheduler& s, std::filesystem::path path);

boost::asio::awaitable<GpuQueueCounts> gpu_scheduler_status_counts(GpuScheduler& s);

inline constexpr std::size_t kWholeQueue = std::numeric_limits<std::size_t>::max();
// The first `limit` waiting items, greatest first; the queue is unchanged.
boost::asio::awaitable<std::vector<QueueSnapshotItem>> gpu_scheduler_queue_snapshot(GpuScheduler& s,
                                                                                    std::size_t limit);
// The same listing over a plain list of items, read at `now`.
std::vector<QueueSnapshotItem> queue_snapshot_of(const std::vector<GpuWorkItem>& items, std::size_t limit,
                                                 std::chrono::steady_clock::time_point now);

// For the dispatch loop only: removes and answers the job to run next (an "Immediate" item at
// the top first, else up to 10 picks in a row for the loaded model, else the greatest item) and
// names it in currently_processing; none when the queue is empty.
boost::asio::awaitable<std::optional<GpuWorkItem>> gpu_scheduler_take_next(GpuScheduler& s);
// Whether the greatest waiting item is "Immediate".
boost::asio::awaitable<bool> gpu_scheduler_has_immediate(GpuScheduler& s);
// Clears currently_processing and counts one processed job.
boost::asio::awaitable<void> gpu_scheduler_finish_current(GpuScheduler& s);
// Waits for the next wake-up; a wake-up sent while nobody waited ends it at once.
boost::asio::awaitable<void> gpu_scheduler_wait_for_work(GpuScheduler& s);

// Whether items wait or a job runs, read without waiting for the lock; none while another task
// holds it.
std::optional<bool> gpu_scheduler_try_has_work(GpuScheduler& s);

// The rank of a pending speech candidate for the speech scanner's order, lowest first: 0 when
// `first` (an app-recorded memo), else 1 for a path with a component "media", else 2 for a
// non-video, else 3.
int gpu_visual_queue_rank(std::string_view note_path, bool is_video, bool first);

// The speech candidates' order: by rank, lowest first; within a rank the captured-time text
// that is greater byte for byte first. True when `a` comes before `b`.
struct SpeechCandidateKey {
  int rank = 0;
  std::string_view captured_text;
};
bool speech_candidate_before(const SpeechCandidateKey& a, const SpeechCandidateKey& b);

}  // namespace tavrin::workers
