/*
 * Runs the worker start-up on a test runtime, with its outside calls replaced by scripted ones,
 * and checks what it prints, returns and records in the state. The fixture's setup sends console
 * lines and configuration reads to one shared script object, and notes each worker asked for by
 * name. The start returns while its watcher goes on reading that script from runtime threads, so
 * the shared data sits behind mutexes. A case about the watcher first changes the scripted
 * configuration, then waits for a number of further reads, and only then looks at the lines.
 */
#include "daemon/run/background_workers.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "daemon/run/run_test_support.h"
#include "integrations/agents/sweeper/session_sweeper.h"

namespace tavrin::daemon {
namespace {

using workers::WorkerHandle;

// Console lines, and the configuration the watcher reads, with a future for its n-th read.
class WorkerStartScript {
 public:
  void say(std::string_view text) {
    std::lock_guard lock(mu_);
    lines_.emplace_back(text);
  }
  // Returns a copy, so a caller can compare the lines without the lock while the watcher goes on
  // adding to them.
  std::vector<std::string> lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }
  // Counts exact matches of a whole line, its newline included. It must not hold mu_ itself,
  // because lines() locks it and std::mutex is not recursive.
  std::size_t count(std::string_view line) {
    auto all = lines();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), line));
  }
  void set_config(models::AppConfig config) {
    std::lock_guard lock(mu_);
    config_ = std::move(config);
  }
  // Ready once the watcher has read the configuration `more` more times from now.
  std::future<void> after_reads(int more) {
    // `more` must be at least 1, since read() counts up before it looks for a waiter. With reads_
    // at 5 and `more` at 2 the promise is stored under 7 and kept by the second read from now.
    // Each number can be waited for only once, as a promise gives out a single future.
    std::lock_guard lock(mu_);
    return waits_[reads_ + more].get_future();
  }
  Result<models::AppConfig> read() {
    std::lock_guard lock(mu_);
    auto it = waits_.find(++reads_);
    // The future becomes ready inside the read, before the watcher has acted on the configuration
    // it gets. A test that checks a round's effects therefore waits for the read after it.
    if (it != waits_.end()) it->second.set_value();
    return config_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
  models::AppConfig config_;
  int reads_ = 0;
  // Promises keyed by the absolute number of the read that fulfils them; reads_ only grows, so
  // none is set twice.
  std::map<int, std::promise<void>> waits_;
};

models::AppConfig config_with(const std::string& tavrin_path, models::AppFeatures features) {
  models::AppConfig config;
  config.tavrin_path = tavrin_path;
  config.features = features;
  return config;
}

class BackgroundWorkersTest : public test_support::DaemonTaskTest {
 protected:
  // Workers in `built` start; the rest are as the manager's table says.
  BackgroundWorkerSetup setup(std::set<std::string> built) {
    // Starts from the struct's own initialisers, which leave resource_monitor and load_config
    // empty, so both are filled below. The availability table stays the real one unless a case
    // replaces it.
    BackgroundWorkerSetup s;
    // Finds no program, so the sidecar's outcome does not depend on what the test machine has
    // installed.
    s.ollama.find_program = [] { return std::optional<std::filesystem::path>(); };
    s.console = [this](std::string_view text) { script_.say(text); };
    // `built` is captured by value because the watcher calls this long after setup() has returned.
    // The name is noted before the decision, so asked_ also holds workers that were refused.
    s.start_named = [this, built](std::string_view name,
                                  const workers::WorkerContext&) -> std::optional<WorkerHandle> {
      std::lock_guard lock(asked_mu_);
      asked_.emplace_back(name);
      if (!built.contains(std::string(name))) return std::nullopt;
      return std::make_shared<workers::WorkerTask>();
    };
    s.resource_monitor = []() -> boost::asio::awaitable<void> { co_return; };
    s.load_config = [this] { return script_.read(); };
    // Short rounds let a case wait for several of them in a fraction of a second.
    s.watch_interval = std::chrono::milliseconds(20);
    return s;
  }
  std::vector<WorkerHandle> start(const models::AppConfig& config, const BackgroundWorkerSetup& s) {
    auto run = [&]() -> boost::asio::awaitable<std::vector<WorkerHandle>> {  // on a runtime worker
      co_return start_background_workers(config, dir_ / "Registry", "ana-personal", state_, s);
    };
    // Blocks until the coroutine is done, which keeps `run` and the references it captured alive
    // for as long as the coroutine uses them.
    return boost::asio::co_spawn(rt_.io(), run(), boost::asio::use_future).get();
  }
  // Marks the service as stopping, as a real stop does, because the watcher's task outlives the
  // start() call that began it.
  void TearDown() override { state_->shutting_down.store(true); }

  WorkerStartScript script_;
  std::mutex asked_mu_;
  std::vector<std::string> asked_;
};

TEST_F(BackgroundWorkersTest, WithEveryFeatureOffOnlyTheAlwaysOnWorkersAndTheMonitorStart) {
  // Subscribed before the start, since the event checked below is published during it.
  auto rx = subscribe_daemon_events(*state_);
  auto handles = start(
      config_with(dir_.path().string(), models::AppFeatures{}),
      setup({"media_watcher", "vault_sync", "reconciler", "questions_watcher", "breadcrumb_processor"}));

  // Comparing the whole list fixes the order too: one sidecar line, the sixteen workers, then the
  // monitor, 18 in all.
  EXPECT_EQ(script_.lines(), (std::vector<std::string>{
                                 "  [sidecar] ollama — not started: photo captioning is off and the AI "
                                 "engine (Anthropic) does not run "
                                 "through Ollama; it starts on demand if that changes\n",
                                 "  [worker] voice_watcher — disabled\n",
                                 "  [worker] media_watcher — started\n",
                                 "  [worker] vault_sync — started\n",
                                 "  [worker] photo_watcher — disabled\n",
                                 "  [worker] gpu_scheduler — disabled\n",
                                 "  [worker] reconciler — started\n",
                                 "  [worker] geocoding_processor — disabled\n",
                                 "  [worker] metadata_enrichment_processor — disabled\n",
                                 "  [worker] time_logs_watcher — disabled\n",
                                 "  [worker] time_logs_source_watcher — disabled\n",
                                 "  [worker] time_rollup_processor — disabled\n",
                                 "  [worker] dreamer_cron — disabled\n",
                                 "  [worker] rollup_watcher — disabled\n",
                                 "  [worker] rollup_processor — disabled\n",
                                 "  [worker] questions_watcher — started\n",
                                 "  [worker] breadcrumb_processor — started\n",
                                 "  [worker] resource_monitor — started\n",
                             }));
  {
    std::lock_guard lock(asked_mu_);
    // A disabled worker is not even asked for, so a switch that is off never reaches start_named.
    EXPECT_EQ(asked_, (std::vector<std::string>{"media_watcher", "vault_sync", "reconciler",
                                                "questions_watcher", "breadcrumb_processor"}));
  }
  // The media watcher, vault_sync, the reconciler, questions_watcher, the breadcrumb processor and the
  // resource monitor.
  EXPECT_EQ(handles.size(), 6u);
  EXPECT_EQ(worker_names(*state_),
            (std::vector<std::string>{"media_watcher", "vault_sync", "reconciler", "questions_watcher",
                                      "breadcrumb_processor", "resource_monitor"}));
  EXPECT_TRUE(state_->workers_running.load());
  EXPECT_EQ(drain(rx), std::vector<std::string>{"daemon-workers-starting {}"});
  // The data folder got its scaffold.
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "Media"));
}

TEST_F(BackgroundWorkersTest, AStopDuringStartUpStartsNothingAndLeavesTheEndToTheStop) {
  // The stop handler marks the service as stopping and stops the agents' threads before the
  // start-up reaches the workers: the start must neither end the process nor start a worker.
  // In a child, because the stopped sweeper cannot start again in this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child answers through its exit code: 0 when no handle came back and no worker was asked
  // for, otherwise 3. std::_Exit skips destructors and exit handlers, so teardown cannot change
  // that answer.
  EXPECT_EXIT(
      {
        state_->shutting_down.store(true);
        integrations::agents::stop_session_sweeper();
        auto handles = start(config_with(dir_.path().string(), models::AppFeatures{}),
                             setup({"media_watcher", "vault_sync", "reconciler"}));
        std::lock_guard lock(asked_mu_);
        std::_Exit(handles.empty() && asked_.empty() ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(BackgroundWorkersTest, CaptionsOrSpeechStartTheGpuSchedulerInTheStatesSlot) {
  models::AppFeatures features;
  features.caption_photos = true;
  auto config = config_with(dir_.path().string(), features);
  config.vlm_backend = models::VlmBackend::swiftlm;
  // No worker can be started by name here, so the scheduler's handle shows that it does not come
  // through start_named.
  auto handles = start(config, setup({}));

  EXPECT_EQ(script_.count(
                "  [sidecar] ollama — bundled binary not found; VLM work will skip until a system ollama is "
                "running on :21434\n"),
            1u);
  EXPECT_EQ(
      script_.count("  [sidecar] swiftlm — vlm_backend==swiftlm but not Apple Silicon; expecting upgrade "
                    "migration to flip to ollama on next launch\n"),
      1u);
  EXPECT_EQ(script_.count("  [worker] gpu_scheduler — started\n"), 1u);
  EXPECT_EQ(handles.size(), 2u);  // the GPU scheduler and the resource monitor
  // A task of its own fills the slot.
  bool filled = false;
  // The slot may still be empty when start() returns, so this polls for up to 600 × 100 ms, one
  // minute, and leaves at the first filled read.
  for (int i = 0; i < 600 && !filled; ++i) {
    filled = utils::block_on(rt_, state_->gpu_scheduler.get()).has_value();
    if (!filled) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(filled);
}

TEST_F(BackgroundWorkersTest, TheWatcherStartsNewlyEnabledWorkersOnceAndReportsDisabledOnesOnce) {
  const auto off = config_with(dir_.path().string(), models::AppFeatures{});
  // Set before the start, because the watcher may read as soon as it runs.
  script_.set_config(off);
  auto s = setup({"vault_sync", "geocoding_processor", "metadata_enrichment_processor"});
  // Every always-on worker is built by now; the reconciler stands in for one that is not.
  s.availability = [](std::string_view name) {
    return name == "reconciler" ? workers::WorkerAvailability::not_built : workers::worker_availability(name);
  };
  start(off, s);

  models::AppFeatures photos;
  // This one switch governs three workers: photo_watcher, geocoding_processor and
  // metadata_enrichment_processor.
  photos.capture_photos = true;
  auto first_round = script_.after_reads(1);
  script_.set_config(config_with(dir_.path().string(), photos));
  // The configuration may change just after a read: two more rounds see it for sure.
  auto photos_seen = script_.after_reads(2);
  ASSERT_EQ(photos_seen.wait_for(std::chrono::minutes(1)), std::future_status::ready);
  EXPECT_EQ(script_.count("  [worker] photo_watcher — not available on this platform\n"), 1u);
  EXPECT_EQ(script_.count("  [worker] geocoding_processor — started (enabled after daemon start)\n"), 1u);
  EXPECT_EQ(
      script_.count("  [worker] metadata_enrichment_processor — started (enabled after daemon start)\n"), 1u);
  // Late workers are appended after resource_monitor rather than put in list order, and
  // photo_watcher, which did not start, gets no name.
  EXPECT_EQ(worker_names(*state_),
            (std::vector<std::string>{"vault_sync", "resource_monitor", "geocoding_processor",
                                      "metadata_enrichment_processor"}));

  script_.set_config(off);
  // By the fourth read, three rounds have already worked with the switch off, so a message
  // repeated every round would be counted more than once below.
  auto off_seen = script_.after_reads(4);
  ASSERT_EQ(off_seen.wait_for(std::chrono::minutes(1)), std::future_status::ready);
  for (const char* name : {"photo_watcher", "geocoding_processor", "metadata_enrichment_processor"})
    EXPECT_EQ(script_.count(
                  fmt::format("  [worker] {} — now disabled in config, but already running; it keeps going "
                              "until the next daemon start\n",
                              name)),
              1u)
        << name;
  // A worker this build does not have is reported at the start and once more by the watcher.
  EXPECT_EQ(script_.count("  [worker] reconciler — not available in this build yet\n"), 2u);
  // A worker that the start itself began must not be started again by the watcher.
  EXPECT_EQ(script_.count("  [worker] vault_sync — started (enabled after daemon start)\n"), 0u);
}

}  // namespace
}  // namespace tavrin::daemon
