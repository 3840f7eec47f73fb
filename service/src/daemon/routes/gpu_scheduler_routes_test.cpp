// GET /gpu-scheduler through the service's own route table, on a real loopback port.
#include "daemon/routes/gpu_scheduler_routes.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include "daemon/server/api_test_fixture.h"
#include "testing/folders.h"
#include "testing/http_client.h"
#include "testing/temp_dir.h"
#include "utils/async/runtime.h"

namespace tavrin::daemon::server {
namespace {

namespace asio = boost::asio;
using nlohmann::json;
using nlohmann::ordered_json;
using tavrin::testing::http_request;
using workers::GpuPriority;
using workers::GpuWorkType;

// Each test gets its own folders, runtime and server. Jobs are put straight into the scheduler
// through its functions, with no worker started here, so the queue changes only when a test
// changes it and exact counts can be compared.
class GpuSchedulerRouteTest : public ::testing::Test {
 protected:
  void SetUp() override { api_.start(rt_); }
  void TearDown() override { api_.stop(); }

  // Runs a coroutine on the runtime's threads and blocks the test thread until it ends; get() also
  // rethrows what the coroutine threw. It must be called from the test thread, since a runtime
  // thread waiting here could hold up the very work it waits for.
  template <class T>
  T run(asio::awaitable<T> task) {
    return asio::co_spawn(rt_.io(), std::move(task), asio::use_future).get();
  }
  // The server is already running when the scheduler goes into the slot. The returned pointer
  // shares ownership of that same object, so what a test enqueues through it shows up in the next
  // reply.
  std::shared_ptr<workers::GpuScheduler> install_scheduler() {
    auto s = workers::gpu_scheduler_new();
    run(api_.state->gpu_scheduler.set(s));
    return s;
  }
  json get() {
    auto reply = http_request(api_.port, "GET", "/gpu-scheduler");
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.headers["content-type"], "application/json");
    return json::parse(reply.body);
  }

  // Declaration order matters: the folders are built from scratch_, and members are destroyed in
  // reverse, so the server goes before its runtime and the directory goes last.
  tavrin::testing::TempDir scratch_;
  utils::ScopedServiceFolders folders_{
      tavrin::testing::test_folders(scratch_.path(), scratch_ / "data", scratch_ / "cfg")};
  utils::Runtime rt_{2};
  ApiTestServer api_;
};

TEST_F(GpuSchedulerRouteTest, WithoutASchedulerOnlyTheNotStartedForm) {
  EXPECT_EQ(get(), (json{{"message", "GPU scheduler not started (workers off or disabled features)"},
                         {"ok", true},
                         {"running", false}}));
}

TEST_F(GpuSchedulerRouteTest, CountsAddUpAndTheListingStopsAt50) {
  auto s = install_scheduler();
  auto idle = get();
  EXPECT_TRUE(idle["currently_processing"].is_null());
  EXPECT_EQ(idle["queue_size"], 0);
  EXPECT_EQ(idle["session_success"], 0);
  EXPECT_EQ(idle["recent"], json::array());

  // 120 jobs over four kinds give 30 of each: voice notes at i = 0, 4 … 116, media at 1 … 117,
  // photos at 2 … 118 and triage at 3 … 119.
  for (int i = 0; i < 120; ++i) {
    const auto n = std::to_string(i);
    switch (i % 4) {
      case 0:
        run(workers::gpu_scheduler_enqueue(*s, "/r/me/voice/" + n + ".md", GpuWorkType::whisper,
                                           GpuPriority::high, "whisper-base", i));
        break;
      case 1:
        run(workers::gpu_scheduler_enqueue(*s, "/r/me/media/" + n + ".md", GpuWorkType::whisper,
                                           GpuPriority::high, "whisper-base", i));
        break;
      case 2:
        run(workers::gpu_scheduler_enqueue(*s, "/r/me/photos/" + n + ".md", GpuWorkType::vlm,
                                           GpuPriority::low, "qwen2.5vl:7b", i));
        break;
      default:
        run(workers::gpu_scheduler_enqueue_immediate(*s, "/r/me/voice/t" + n + ".md", GpuWorkType::triage,
                                                     "qwen3:4b", std::nullopt));
    }
  }
  auto busy = get();
  EXPECT_EQ(busy["queue_size"], 120);
  // Asserted, not expected, because the checks below index into the list. The size stops at 50
  // while `queue_size` still tells the full 120.
  ASSERT_EQ(busy["queue_items"].size(), 50u);
  // 60 whisper + 30 vlm + 30 triage = 120; the voice and video counts are parts of the whisper
  // count and must not be added again.
  EXPECT_EQ(
      busy["whisper_pending"].get<int>() + busy["vlm_pending"].get<int>() + busy["triage_pending"].get<int>(),
      120);
  EXPECT_EQ(busy["whisper_voice_pending"].get<int>() + busy["whisper_video_pending"].get<int>(),
            busy["whisper_pending"].get<int>());
  EXPECT_EQ(busy["whisper_voice_pending"], 30);
  EXPECT_EQ(busy["vlm_pending"], 30);
  // Dispatch order: the immediate triage items first, oldest first.
  EXPECT_EQ(busy["queue_items"][0]["asset_path"], "/r/me/voice/t3.md");
  EXPECT_EQ(busy["queue_items"][0]["priority"], "Immediate");
  // Indexes 0 to 29 hold the 30 triage items, so index 30 is the first high-priority job; the
  // low-priority vlm jobs come later.
  EXPECT_EQ(busy["queue_items"][30]["work_type"], "whisper");
  // Within the high priority the job with the largest last argument leads: 117 from the media jobs
  // beats 116, the largest among the voice jobs.
  EXPECT_EQ(busy["queue_items"][30]["asset_path"], "/r/me/media/117.md");

  // The keys come sorted, as for a map.
  auto raw = ordered_json::parse(http_request(api_.port, "GET", "/gpu-scheduler").body);
  // Read through ordered_json, which keeps the order of the body's text. Plain json sorts keys
  // while parsing and would pass this check whatever was sent.
  std::vector<std::string> keys;
  for (const auto& [k, v] : raw.items()) keys.push_back(k);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_EQ(keys.size(), 15u);

  // Taking a job moves t3 out of the queue and makes it the current one, hence 119 waiting and a
  // `currently_processing` of work type and path.
  ASSERT_TRUE(run(workers::gpu_scheduler_take_next(*s)));
  auto working = get();
  EXPECT_EQ(working["currently_processing"], "triage:/r/me/voice/t3.md");
  EXPECT_EQ(working["queue_size"], 119);

  // /status counts the same queue.
  EXPECT_EQ(json::parse(http_request(api_.port, "GET", "/status").body)["pending_items"], 119);
}

TEST_F(GpuSchedulerRouteTest, CompletionsShowUnderRecentAndOnTheBus) {
  auto s = install_scheduler();
  // Subscribed before the job completes, so that its event finds a receiver.
  auto rx = subscribe_daemon_events(*api_.state);
  run(workers::gpu_scheduler_enqueue_immediate(*s, "/r/me/photos/a.md", GpuWorkType::vlm, "qwen",
                                               std::nullopt));
  auto item = run(workers::gpu_scheduler_take_next(*s));
  ASSERT_TRUE(item);
  run(workers::gpu_scheduler_finish_current(*s));
  auto sink = gpu_completion_sink(*api_.state);
  std::uint32_t streak = 0;
  // run() returns only when the coroutine has ended, so the local sink and streak outlive their
  // use in it.
  run(workers::complete_gpu_job(*item, workers::GpuJobOutcome::skipped("still downloading"),
                                gpu_event_fn(*api_.state), &sink, streak));

  auto view = get();
  // The two counters have different homes: the processed count comes from the scheduler, the
  // skipped count from the state.
  EXPECT_EQ(view["items_processed_session"], 1);
  EXPECT_EQ(view["session_skipped"], 1);
  ASSERT_EQ(view["recent"].size(), 1u);
  EXPECT_EQ(view["recent"][0]["reason"], "still downloading");
  EXPECT_TRUE(view["recent"][0]["preview"].is_null());

  // try_recv does not wait: the event must already be on the bus once complete_gpu_job has
  // returned.
  auto got = rx.try_recv();
  ASSERT_EQ(got.kind, EventReceiver::Received::Kind::message);
  EXPECT_EQ(got.message.event, "gpu-scheduler-completed");
  EXPECT_EQ(got.message.payload["outcome"], "skipped");
}

}  // namespace
}  // namespace tavrin::daemon::server
