/*
 * Holds waiting GPU jobs in a heap and decides which one runs next. gpu_scheduler_enqueue stamps
 * and pushes an item under the lock, then wakes the consumer, which takes a job with
 * gpu_scheduler_take_next and closes it with gpu_scheduler_finish_current. pick trades strict
 * order for runs of jobs on one model, using the model and streak kept in the state. The helpers
 * that change the heap take no lock themselves, so their callers must hold it.
 */
#include "workers/gpu_scheduler.h"

#include <algorithm>
#include <functional>

#include "services/registry_index/rebuild/vault_notes.h"
#include "text/utf8.h"

namespace tavrin::workers {
namespace {

using Clock = std::chrono::steady_clock;

// The result is for display: replaced bytes mean it may no longer name the file, so path
// comparisons use asset_path itself.
std::string display_path(const std::filesystem::path& path) {
  return text::utf8_lossy(path.native());
}

void push(GpuSchedulerState& st, GpuWorkItem item) {
  st.queue.push_back(std::move(item));
  std::push_heap(st.queue.begin(), st.queue.end(), gpu_item_less);
}

GpuWorkItem pop_greatest(GpuSchedulerState& st) {
  // Moves the greatest item to the back and restores the heap over the rest. The queue must not be
  // empty.
  std::pop_heap(st.queue.begin(), st.queue.end(), gpu_item_less);
  GpuWorkItem item = std::move(st.queue.back());
  st.queue.pop_back();
  return item;
}

// The greatest waiting item for `model`, taken out of the heap; none when no item uses it.
std::optional<GpuWorkItem> take_greatest_of_model(GpuSchedulerState& st, const std::string& model) {
  auto best = st.queue.end();
  // A heap orders parents against children only, so the best item of one model can sit anywhere
  // and the whole vector is scanned.
  for (auto it = st.queue.begin(); it != st.queue.end(); ++it)
    if (it->model_name == model && (best == st.queue.end() || gpu_item_less(*best, *it))) best = it;
  if (best == st.queue.end()) return std::nullopt;
  GpuWorkItem item = std::move(*best);
  st.queue.erase(best);
  // erase shifts the later items down, which breaks the parent and child positions, so the heap is
  // rebuilt before anyone reads front() again.
  std::make_heap(st.queue.begin(), st.queue.end(), gpu_item_less);
  return item;
}

// Needs a non-empty queue, since it reads front() at once; gpu_scheduler_take_next checks that
// first.
GpuWorkItem pick(GpuSchedulerState& st) {
  if (st.queue.front().priority == GpuPriority::immediate) {
    GpuWorkItem item = pop_greatest(st);
    st.current_model = item.model_name;
    st.same_model_streak = 1;
    return item;
  }
  // This branch may pass over a higher priority item of another model; only immediate items,
  // handled above, are exempt. With a limit of 10, a plain pick sets the streak to 1 and nine
  // picks here raise it to 10; the next pick takes the greatest item, whatever its model, and
  // starts again at 1.
  if (st.current_model && st.same_model_streak < st.same_model_limit) {
    if (auto item = take_greatest_of_model(st, *st.current_model)) {
      ++st.same_model_streak;
      // The explicit move is needed because *item is not a plain local name and would otherwise be
      // copied.
      return std::move(*item);
    }
  }
  GpuWorkItem item = pop_greatest(st);
  st.current_model = item.model_name;
  st.same_model_streak = 1;
  return item;
}

}  // namespace

std::string_view gpu_work_type_text(GpuWorkType type) {
  return codec::enum_word(type);
}
std::string_view gpu_priority_text(GpuPriority priority) {
  return codec::enum_word(priority);
}

bool gpu_item_less(const GpuWorkItem& a, const GpuWorkItem& b) {
  if (a.priority != b.priority) return a.priority < b.priority;
  // If only a lacks a capture time, this is true and a goes after b. Past this line both have a
  // time or neither has.
  if (a.captured_at.has_value() != b.captured_at.has_value()) return !a.captured_at.has_value();
  if (a.captured_at && *a.captured_at != *b.captured_at) return *a.captured_at < *b.captured_at;
  // The comparison is reversed so that equal items leave in arrival order: seq 7 is less than seq
  // 4 and so goes later.
  return a.seq > b.seq;
}

std::shared_ptr<GpuScheduler> gpu_scheduler_new() {
  return std::make_shared<GpuScheduler>();
}

// The path and model name are taken by value so that the coroutine owns them while it waits for
// the lock; s is a reference and must outlive the call.
boost::asio::awaitable<void> gpu_scheduler_enqueue(GpuScheduler& s, std::filesystem::path asset_path,
                                                   GpuWorkType work_type, GpuPriority priority,
                                                   std::string model_name,
                                                   std::optional<std::int64_t> captured_at) {
  {
    auto guard = co_await s.lock.write();
    // The initializers follow the field order of GpuWorkItem. Taking next_seq under the lock gives
    // concurrent producers distinct numbers.
    GpuWorkItem item{captured_at,  std::move(model_name), std::move(asset_path),
                     Clock::now(), s.state.next_seq++,    work_type,
                     priority};
    push(s.state, std::move(item));
  }
  // Sent after the guard's scope ends, so the woken task finds the item in the queue and does not
  // have to wait for this lock.
  s.wake.notify_one();
}

boost::asio::awaitable<void> gpu_scheduler_enqueue_immediate(GpuScheduler& s,
                                                             std::filesystem::path asset_path,
                                                             GpuWorkType work_type, std::string model_name,
                                                             std::optional<std::int64_t> captured_at) {
  co_await gpu_scheduler_enqueue(s, std::move(asset_path), work_type, GpuPriority::immediate,
                                 std::move(model_name), captured_at);
}

boost::asio::awaitable<bool> gpu_scheduler_is_queued(GpuScheduler& s, std::filesystem::path path) {
  auto guard = co_await s.lock.write();
  co_return std::any_of(s.state.queue.begin(), s.state.queue.end(),
                        [&](const GpuWorkItem& item) { return item.asset_path == path; });
}

// One hold of the lock covers the whole count, so the three work type counts belong to the same
// moment as queue_length. The running job has left the heap and shows only in current.
boost::asio::awaitable<GpuQueueCounts> gpu_scheduler_status_counts(GpuScheduler& s) {
  auto guard = co_await s.lock.write();
  GpuQueueCounts c;
  c.current = s.state.currently_processing;
  c.queue_length = s.state.queue.size();
  c.processed = s.state.items_processed_session;
  for (const auto& item : s.state.queue) {
    switch (item.work_type) {
      case GpuWorkType::whisper:
        ++c.whisper;
        ++(services::path_has_component(item.asset_path.native(), "voice") ? c.whisper_voice
                                                                           : c.whisper_other);
        break;
      case GpuWorkType::vlm:
        ++c.vlm;
        break;
      case GpuWorkType::triage:
        ++c.triage;
        break;
    }
  }
  co_return c;
}

std::vector<QueueSnapshotItem> queue_snapshot_of(const std::vector<GpuWorkItem>& items, std::size_t limit,
                                                 Clock::time_point now) {
  // Sorting pointers leaves the heap's own order untouched and copies no items.
  std::vector<const GpuWorkItem*> order;
  order.reserve(items.size());
  for (const auto& item : items) order.push_back(&item);
  // The arguments are swapped to turn the "less" order into greatest first.
  std::stable_sort(order.begin(), order.end(),
                   [](const GpuWorkItem* a, const GpuWorkItem* b) { return gpu_item_less(*b, *a); });
  std::vector<QueueSnapshotItem> out;
  // limit may be kWholeQueue, so the reservation is capped by the number of items.
  out.reserve(std::min(limit, order.size()));
  for (const GpuWorkItem* item : order) {
    if (out.size() >= limit) break;
    auto ago = std::chrono::duration_cast<std::chrono::milliseconds>(now - item->enqueued_at).count();
    // An item stamped after `now` would give a negative age, which the unsigned cast would turn
    // into a huge number; it is shown as 0 instead.
    out.push_back({display_path(item->asset_path), item->work_type, item->priority,
                   static_cast<std::uint64_t>(std::max<std::int64_t>(ago, 0)), item->model_name});
  }
  return out;
}

boost::asio::awaitable<std::vector<QueueSnapshotItem>> gpu_scheduler_queue_snapshot(GpuScheduler& s,
                                                                                    std::size_t limit) {
  auto guard = co_await s.lock.write();
  co_return queue_snapshot_of(s.state.queue, limit, Clock::now());
}

boost::asio::awaitable<std::optional<GpuWorkItem>> gpu_scheduler_take_next(GpuScheduler& s) {
  auto guard = co_await s.lock.write();
  if (s.state.queue.empty()) co_return std::nullopt;
  GpuWorkItem item = pick(s.state);
  // Set under the same lock hold that removes the item, so gpu_scheduler_try_has_work cannot catch
  // the job as neither waiting nor running. A caption job on a/b.md reads "vlm:a/b.md".
  s.state.currently_processing =
      std::string(gpu_work_type_text(item.work_type)) + ":" + display_path(item.asset_path);
  co_return item;
}

boost::asio::awaitable<bool> gpu_scheduler_has_immediate(GpuScheduler& s) {
  auto guard = co_await s.lock.write();
  co_return !s.state.queue.empty() && s.state.queue.front().priority == GpuPriority::immediate;
}

// Must follow each job that was taken, whatever its outcome; until then gpu_scheduler_try_has_work
// keeps answering true.
boost::asio::awaitable<void> gpu_scheduler_finish_current(GpuScheduler& s) {
  auto guard = co_await s.lock.write();
  s.state.currently_processing.reset();
  ++s.state.items_processed_session;
}

boost::asio::awaitable<void> gpu_scheduler_wait_for_work(GpuScheduler& s) {
  // Several enqueues before this wait leave a single permit, so one wake-up can stand for many
  // items and the caller should take until the queue is empty.
  co_await s.wake.notified();
}

std::optional<bool> gpu_scheduler_try_has_work(GpuScheduler& s) {
  auto guard = s.lock.try_write();
  if (!guard) return std::nullopt;
  return !s.state.queue.empty() || s.state.currently_processing.has_value();
}

int gpu_visual_queue_rank(std::string_view note_path, bool is_video, bool first) {
  if (first) return 0;
  // Tested before is_video, so a video under "media" ranks 1, not 3.
  if (services::path_has_component(note_path, "media")) return 1;
  return is_video ? 3 : 2;
}

bool speech_candidate_before(const SpeechCandidateKey& a, const SpeechCandidateKey& b) {
  if (a.rank != b.rank) return a.rank < b.rank;
  return a.captured_text > b.captured_text;
}

}  // namespace tavrin::workers
