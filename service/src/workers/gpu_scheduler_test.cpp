/*
 * Drives the GPU work queue through its free functions and checks the order in which work comes
 * out, the counts and the wake-ups. An item is enqueued, becomes the current one when taken, and
 * is counted as processed when finished. Most tests stay on the test thread and block on one
 * coroutine at a time; the two wake-up tests run a small loop on the runtime instead.
 */
#include "workers/gpu_scheduler.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <future>
#include <variant>

#include "codec/json_write.h"
#include "utils/async/runtime.h"

namespace tavrin::workers {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using P = GpuPriority;
using W = GpuWorkType;

class GpuSchedulerTest : public ::testing::Test {
 protected:
  // Blocks the calling thread until the coroutine is done and rethrows what it threw. It is meant
  // for the test thread: coroutines on the runtime co_await the functions directly, as blocking
  // here would hold up one of the two runtime threads.
  template <class T>
  T run(asio::awaitable<T> task) {
    return asio::co_spawn(rt_.io(), std::move(task), asio::use_future).get();
  }
  // With the defaults an item has no capture time and shares model "m" with the others, so neither
  // capture time nor a model change affects the order unless a test asks for it.
  void enqueue(std::string path, P priority, std::string model = "m",
               std::optional<std::int64_t> captured = {}, W type = W::vlm) {
    run(gpu_scheduler_enqueue(*s_, path, type, priority, std::move(model), captured));
  }
  // Does not finish the item, which stays the current one until gpu_scheduler_finish_current; a
  // further take is allowed without that. An empty queue gives "(empty)", so a table can expect it
  // like a path.
  std::string take() {
    auto item = run(gpu_scheduler_take_next(*s_));
    return item ? item->asset_path.string() : "(empty)";
  }

  utils::Runtime rt_{2};
  std::shared_ptr<GpuScheduler> s_ = gpu_scheduler_new();
};

struct Enqueue {
  std::string path;
  P priority;
  std::string model;
  std::optional<std::int64_t> captured = {};
};
struct Take {
  std::string expect;
};
struct TakeCase {
  const char* name;
  std::vector<std::variant<Enqueue, Take>> steps;
};

// `to` is excluded: from 0 to 11 gives l0 to l10, eleven low items without capture times, so among
// themselves they leave in queueing order.
std::vector<std::variant<Enqueue, Take>> low_run(std::string model, int from, int to) {
  std::vector<std::variant<Enqueue, Take>> steps;
  for (int i = from; i < to; ++i) steps.push_back(Enqueue{"l" + std::to_string(i), P::low, model});
  return steps;
}

TEST_F(GpuSchedulerTest, TakeOrder) {
  // In the loaded-model case, taking a1 makes A the loaded model. Then a3 (normal) goes before a2
  // (low), and both go before b although b is high; b's turn comes once no A is left.
  std::vector<TakeCase> cases = {
      {"queueing order without capture times",
       {Enqueue{"a", P::low, "m"}, Enqueue{"b", P::low, "m"}, Take{"a"}, Take{"b"}}},
      {"later capture first",
       {Enqueue{"a", P::low, "m", 100}, Enqueue{"b", P::low, "m", 200}, Take{"b"}, Take{"a"}}},
      {"a capture time before none",
       {Enqueue{"a", P::normal, "m"}, Enqueue{"b", P::normal, "m", -5}, Take{"b"}, Take{"a"}}},
      {"priority before capture",
       {Enqueue{"a", P::low, "x", 900}, Enqueue{"b", P::high, "y"}, Take{"b"}, Take{"a"}}},
      {"a lower item of the loaded model wins while it lasts",
       {Enqueue{"a1", P::low, "A"}, Take{"a1"}, Enqueue{"b", P::high, "B"}, Enqueue{"a2", P::low, "A"},
        Enqueue{"a3", P::normal, "A"}, Take{"a3"}, Take{"a2"}, Take{"b"}}},
      {"the same path twice runs twice",
       {Enqueue{"p", P::low, "m"}, Enqueue{"p", P::low, "m"}, Take{"p"}, Take{"p"}, Take{"(empty)"}}},
  };

  // Immediate beats a same-model run: the run is under way with ten items of its model waiting.
  TakeCase immediate{"immediate beats the run", low_run("A", 0, 11)};
  immediate.steps.push_back(Take{"l0"});
  immediate.steps.push_back(Enqueue{"now", P::immediate, "B"});
  immediate.steps.push_back(Take{"now"});
  // The immediate pick starts a new run for B; with no B left the greatest item comes next.
  immediate.steps.push_back(Take{"l1"});
  cases.push_back(immediate);

  // One plain pick and nine same-model picks make a run of 10; then the greatest item goes.
  TakeCase limit{"the run ends after 10 picks", low_run("A", 0, 11)};
  limit.steps.push_back(Take{"l0"});
  limit.steps.push_back(Enqueue{"h", P::high, "B"});
  // l1 to l9 all pass h, though h has the higher priority. l10 still waits for model A after them,
  // so h coming next shows that the limit ended the run and not a lack of A items.
  for (int i = 1; i <= 9; ++i) limit.steps.push_back(Take{"l" + std::to_string(i)});
  limit.steps.push_back(Take{"h"});
  limit.steps.push_back(Take{"l10"});
  cases.push_back(limit);

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new scheduler for each case, because the loaded model and the length of the run carry over
    // from one take to the next.
    s_ = gpu_scheduler_new();
    std::size_t at = 0;
    for (const auto& step : c.steps) {
      // Counts enqueues and takes alike from 1, so the number in a failure message is the position
      // in the case's step list.
      ++at;
      if (auto* e = std::get_if<Enqueue>(&step)) {
        enqueue(e->path, e->priority, e->model, e->captured);
      } else {
        EXPECT_EQ(take(), std::get<Take>(step).expect) << "step " << at;
      }
    }
  }
}

TEST_F(GpuSchedulerTest, RunningJobIsNotQueuedAndCountsFollowTheQueue) {
  // The folder splits the speech count: memo.md under voice goes to whisper_voice, clip.md under
  // media to whisper_other. t.md also lies under voice but is triage work, so whisper_voice stays
  // at 1.
  enqueue("/reg/id/voice/memo.md", P::immediate, "whisper-base", {}, W::whisper);
  enqueue("/reg/id/media/clip.md", P::high, "whisper-base", {}, W::whisper);
  enqueue("/reg/id/photos/a.md", P::low, "qwen", {}, W::vlm);
  enqueue("/reg/id/voice/t.md", P::normal, "qwen3:4b", {}, W::triage);

  // The doubled slash still finds the item, so the lookup is not a comparison of raw text. A
  // folder above a queued path does not match.
  EXPECT_TRUE(run(gpu_scheduler_is_queued(*s_, "/reg/id//voice/memo.md")));
  EXPECT_FALSE(run(gpu_scheduler_is_queued(*s_, "/reg/id/voice")));
  EXPECT_TRUE(run(gpu_scheduler_has_immediate(*s_)));

  auto c = run(gpu_scheduler_status_counts(*s_));
  EXPECT_EQ(c.queue_length, 4u);
  EXPECT_EQ(c.whisper, 2u);
  EXPECT_EQ(c.whisper_voice, 1u);
  EXPECT_EQ(c.whisper_other, 1u);
  EXPECT_EQ(c.vlm, 1u);
  EXPECT_EQ(c.triage, 1u);
  EXPECT_EQ(c.current, std::nullopt);

  // The take moves the item from the queue to current: it no longer counts as queued or as a
  // waiting immediate item, and the length drops from 4 to 3.
  EXPECT_EQ(take(), "/reg/id/voice/memo.md");
  EXPECT_FALSE(run(gpu_scheduler_is_queued(*s_, "/reg/id/voice/memo.md")));
  EXPECT_FALSE(run(gpu_scheduler_has_immediate(*s_)));
  c = run(gpu_scheduler_status_counts(*s_));
  EXPECT_EQ(c.current, "whisper:/reg/id/voice/memo.md");
  EXPECT_EQ(c.queue_length, 3u);
  EXPECT_EQ(gpu_scheduler_try_has_work(*s_), true);

  run(gpu_scheduler_finish_current(*s_));
  c = run(gpu_scheduler_status_counts(*s_));
  EXPECT_EQ(c.current, std::nullopt);
  EXPECT_EQ(c.processed, 1u);
}

TEST_F(GpuSchedulerTest, IdleCheckWithoutWaiting) {
  EXPECT_EQ(gpu_scheduler_try_has_work(*s_), false);
  {
    // While this write lock is held the check cannot read the queue and answers nullopt at once,
    // meaning "unknown" and not "idle". The braces release the lock before the enqueue below has
    // to change the queue.
    auto held = s_->lock.try_write();
    ASSERT_TRUE(held);
    EXPECT_EQ(gpu_scheduler_try_has_work(*s_), std::nullopt);
  }
  enqueue("a.md", P::low);
  EXPECT_EQ(gpu_scheduler_try_has_work(*s_), true);
  // The queue is empty again after this, but the item is still running, which counts as work until
  // it is finished.
  take();
  EXPECT_EQ(gpu_scheduler_try_has_work(*s_), true);  // running
  run(gpu_scheduler_finish_current(*s_));
  EXPECT_EQ(gpu_scheduler_try_has_work(*s_), false);
}

TEST_F(GpuSchedulerTest, SnapshotListsInTakeOrderWithoutChangingTheQueue) {
  EXPECT_TRUE(run(gpu_scheduler_queue_snapshot(*s_, 50)).empty());

  enqueue("old.md", P::low, "m");
  enqueue("new.md", P::low, "m", 1700000000);
  enqueue("now.md", P::immediate, "w", {}, W::whisper);
  enqueue("mid.md", P::normal, "t", {}, W::triage);
  // Nothing has been taken yet, so no loaded model bends the order: immediate, then normal, then
  // the two low items, where new.md has a capture time and so passes the older old.md.
  auto all = run(gpu_scheduler_queue_snapshot(*s_, kWholeQueue));
  std::vector<std::string> paths;
  for (const auto& i : all) paths.push_back(i.asset_path);
  EXPECT_EQ(paths, (std::vector<std::string>{"now.md", "mid.md", "new.md", "old.md"}));
  EXPECT_EQ(run(gpu_scheduler_queue_snapshot(*s_, 2)).size(), 2u);
  EXPECT_TRUE(run(gpu_scheduler_queue_snapshot(*s_, 0)).empty());
  EXPECT_EQ(run(gpu_scheduler_status_counts(*s_)).queue_length, 4u);

  // The age depends on the clock, so the expected value borrows it from the item itself.
  EXPECT_EQ(codec::to_json_value(all[0]),
            nlohmann::json::parse(R"({"asset_path":"now.md","work_type":"whisper","priority":"Immediate",
                                      "enqueued_at_ago_ms":)" +
                                  std::to_string(all[0].enqueued_at_ago_ms) + R"(,"model_name":"w"})"));
  // Compared as text, unlike the value above, so this also fixes the order of the keys and the
  // defaults of an empty item.
  EXPECT_EQ(
      codec::to_json_text(QueueSnapshotItem{}),
      R"({"asset_path":"","work_type":"whisper","priority":"Low","enqueued_at_ago_ms":0,"model_name":""})");
}

TEST(GpuQueueSnapshot, AgeInWholeMillisecondsAndPathsMadeValid) {
  const auto t0 = std::chrono::steady_clock::time_point(100s);
  std::vector<GpuWorkItem> items(2);
  items[0].asset_path = "a.md";
  items[0].enqueued_at = t0;
  items[0].seq = 0;
  // The byte ff cannot occur in UTF-8. It comes out as the replacement character U+FFFD, the three
  // bytes EF BF BD.
  items[1].asset_path = std::string("bad\xff.md");
  items[1].enqueued_at = t0 + 1s;
  items[1].seq = 1;
  // The time is passed in, so the ages are exact: 1500.999 ms is cut to 1500 for the first item,
  // and 500.999 ms to 500 for the second, queued one second later.
  auto list = queue_snapshot_of(items, kWholeQueue, t0 + 1500ms + 999us);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].enqueued_at_ago_ms, 1500u);
  EXPECT_EQ(list[1].asset_path, "bad\xEF\xBF\xBD.md");
  EXPECT_EQ(list[1].enqueued_at_ago_ms, 500u);
}

TEST_F(GpuSchedulerTest, WakeUpBeforeTheWaitIsKept) {
  // The dispatch loop's order: an empty take, then an enqueue lands, then the wait begins.
  auto loop = [&]() -> asio::awaitable<std::string> {
    auto first = co_await gpu_scheduler_take_next(*s_);
    if (first) co_return "not empty";
    co_await gpu_scheduler_enqueue(*s_, "late.md", W::vlm, P::low, "m", std::nullopt);
    co_await gpu_scheduler_wait_for_work(*s_);
    auto item = co_await gpu_scheduler_take_next(*s_);
    co_return item ? item->asset_path.string() : "(empty)";
  };
  auto done = asio::co_spawn(rt_.io(), loop(), asio::use_future);
  // The time limit turns a lost wake-up into a failed test instead of one that hangs.
  ASSERT_EQ(done.wait_for(30s), std::future_status::ready) << "the stored wake-up was lost";
  EXPECT_EQ(done.get(), "late.md");
}

TEST_F(GpuSchedulerTest, EnqueueWakesAWaitingLoop) {
  std::promise<void> parked;
  auto waiter = [&]() -> asio::awaitable<std::string> {
    parked.set_value();
    co_await gpu_scheduler_wait_for_work(*s_);
    auto item = co_await gpu_scheduler_take_next(*s_);
    co_return item ? item->asset_path.string() : "(empty)";
  };
  auto done = asio::co_spawn(rt_.io(), waiter(), asio::use_future);
  // parked is set just before the wait, so the enqueue may land shortly before or after the waiter
  // sleeps. Both must pass, since an early wake-up is kept.
  parked.get_future().wait();
  enqueue("x.md", P::high);
  ASSERT_EQ(done.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(done.get(), "x.md");
}

TEST(GpuVisualQueueRank, RanksAndCandidateOrder) {
  struct Case {
    const char* path;
    bool video, first;
    int rank;
  };
  // Only a path part named exactly "media" counts: either slash separates parts, while "medias"
  // and "Media" do not match. Outside it an item that is no video ranks 2 and a video 3.
  for (const auto& c : std::vector<Case>{{"r/id/media/a.md", true, true, 0},
                                         {"r/id/media/a.md", true, false, 1},
                                         {"r\\id\\media", false, false, 1},
                                         {"r/id/medias/a.md", false, false, 2},
                                         {"r/id/Media/a.md", true, false, 3},
                                         {"r/id/voice/a.md", true, false, 3}}) {
    EXPECT_EQ(gpu_visual_queue_rank(c.path, c.video, c.first), c.rank) << c.path;
  }

  // The smaller rank goes first; within rank 2 the later date does, so 2025-06-01 precedes
  // 2025-01-01.
  std::vector<SpeechCandidateKey> keys{{2, "2025-01-01"}, {1, "2024-01-01"}, {2, "2025-06-01"}, {0, "2020"}};
  std::stable_sort(keys.begin(), keys.end(), speech_candidate_before);
  std::vector<std::string_view> order;
  for (const auto& k : keys) order.push_back(k.captured_text);
  EXPECT_EQ(order, (std::vector<std::string_view>{"2020", "2024-01-01", "2025-06-01", "2025-01-01"}));
}

}  // namespace
}  // namespace tavrin::workers
