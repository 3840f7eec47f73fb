/*
 * Checks the gate's yes-or-no rule by itself, then runs the whole deferred start as a coroutine on
 * a two-thread runtime, against configuration files in a scratch environment. The fixture's
 * callbacks record what they are given, and two promises turn "a poll found the gate closed" and
 * "the workers were started" into events that the test thread can wait for. A test writes a
 * configuration, spawns the task, waits for an event, changes the file or the shared state, and
 * reads the recorded plain values only once a future is ready.
 */
#include "daemon/startup/setup_gate.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>
#include <future>

#include "daemon/startup/startup_test_env.h"
#include "daemon/state.h"
#include "models/derived_settings.h"
#include "services/registry_index/store/registry_index.h"
#include "utils/async/runtime.h"

namespace tavrin::daemon {
namespace {
namespace fs = std::filesystem;
namespace asio = boost::asio;
using namespace std::chrono_literals;
using test_support::Console;
using test_support::StartupEnv;

TEST(SetupGate, ClearsOnlyWhenEveryConditionHolds) {
  auto ready = models::app_config_default();
  ready.tavrin_path = "/vault";
  ready.active_identity_id = "ana";
  EXPECT_TRUE(setup_gate_clear(ready, false));
  EXPECT_FALSE(setup_gate_clear(ready, true));

  // The unchanged configuration passes with the same `false` argument, so each refusal below comes
  // from the changed fields alone.
  auto no_folder = ready;
  no_folder.tavrin_path.clear();
  auto no_identity = ready;
  no_identity.active_identity_id.reset();
  auto lacks_v3 = ready;  // vault mode without the v3 mark
  lacks_v3.tavrin_path.clear();
  lacks_v3.vault_path = "/old";
  for (const auto& c : {no_folder, no_identity, lacks_v3}) EXPECT_FALSE(setup_gate_clear(c, false));
}

class PostGateTest : public ::testing::Test {
 protected:
  models::AppConfig ready() const { return env_.onboarded_config(); }
  fs::path registry() const { return env_.root() / "vault/Registry"; }

  // The callbacks write into the fixture through `this`, so the task has to end before the fixture
  // does; the tests wait on the task's future for that.
  PostGateSteps steps(std::chrono::milliseconds poll) {
    PostGateSteps s;
    s.poll = poll;
    s.console = console_.writer();
    s.generate_entities = [this](std::shared_ptr<daemon::DaemonState>, fs::path reg,
                                 std::optional<std::string> id) -> asio::awaitable<void> {
      entities_registry_ = reg;
      entities_identity_ = id;
      co_return;
    };
    s.start_workers = [this](models::AppConfig config, fs::path, std::string id,
                             std::shared_ptr<daemon::DaemonState>) -> asio::awaitable<std::size_t> {
      workers_identity_ = id;
      workers_config_path_ = config.tavrin_path;
      workers_started_at_ = std::chrono::steady_clock::now();
      workers_started_ = true;
      // Comes after the stores above, so a thread woken by the future sees the identity, the path
      // and the time. A second start in the same test would throw here, because a promise can be
      // fulfilled only once.
      workers_started_promise_.set_value();
      // This count is what the expected "Started 3 background workers" line prints.
      co_return 3;
    };
    s.on_poll = [this](bool clear) {
      // `exchange` returns the earlier value: the first closed poll gets false and fulfils the
      // promise, later ones get true and leave it alone.
      if (!clear && !closed_poll_seen_.exchange(true)) closed_poll_promise_.set_value();
    };
    return s;
  }

  std::shared_ptr<services::RegistryIndex> installed_index() {
    // Null stands both for a slot that could not be obtained and for a slot with no index in it.
    auto slot = state_->registry_index->try_get();
    return slot && *slot ? **slot : nullptr;
  }

  bool wait_for_workers(std::chrono::seconds limit) {
    return workers_started_future_.wait_for(limit) == std::future_status::ready;
  }
  // Waits until a poll has found the gate closed.
  bool wait_for_closed_poll(std::chrono::milliseconds limit) {
    return closed_poll_future_.wait_for(limit) == std::future_status::ready;
  }

  StartupEnv env_;
  Console console_;
  utils::Runtime rt_{2};
  std::shared_ptr<daemon::DaemonState> state_ = daemon::daemon_state_new();
  std::optional<fs::path> entities_registry_;
  std::optional<std::string> entities_identity_;
  std::string workers_identity_, workers_config_path_;
  std::chrono::steady_clock::time_point workers_started_at_;
  // Atomic because tests read it while the task may still be running on a runtime thread.
  std::atomic<bool> workers_started_{false};
  std::promise<void> workers_started_promise_;
  // Members are initialised in declaration order, so the promise has to stand above its future.
  std::future<void> workers_started_future_ = workers_started_promise_.get_future();
  std::atomic<bool> closed_poll_seen_{false};
  std::promise<void> closed_poll_promise_;
  std::future<void> closed_poll_future_ = closed_poll_promise_.get_future();
};

// The held start of a legacy layout waits at the default poll, and recording the migration
// releases it within one poll.
TEST_F(PostGateTest, LegacyLayoutHoldsUntilTheConfigurationIsFixed) {
  // This configuration clears the gate in the tests below; here the note under `photos` keeps it
  // closed until the V4 id is recorded.
  env_.write_config(ready());
  ::tavrin::testing::write_file(registry() / "photos/a.md", "x\n");
  auto task = asio::co_spawn(rt_.io(), post_gate_startup(state_, steps(kSetupGatePoll)), asio::use_future);

  ASSERT_TRUE(wait_for_closed_poll(kSetupGatePoll + 15s));
  EXPECT_FALSE(workers_started_);
  EXPECT_EQ(console_.text(), "");

  auto fixed = ready();
  fixed.completed_migrations = {"v4_identity_source_model"};
  env_.write_config(fixed);
  const auto fixed_at = std::chrono::steady_clock::now();
  ASSERT_TRUE(wait_for_workers(15s));
  // The next poll comes at most 3 s after the write, which leaves 2 s for the index and the entity
  // step. A poll that slips in before `fixed_at` is taken gives a negative difference and passes
  // too.
  EXPECT_LE(workers_started_at_ - fixed_at, kSetupGatePoll + 2s);
  ASSERT_EQ(task.wait_for(10s), std::future_status::ready);

  EXPECT_EQ(console_.text(),
            "Setup gate cleared — building registry + starting workers.\n"
            "Started 3 background workers\n");
  auto index = installed_index();
  ASSERT_TRUE(index);
  EXPECT_EQ(index->registry_dir, registry());
  EXPECT_EQ(entities_registry_, registry());
  EXPECT_EQ(entities_identity_, "ana-personal");
  EXPECT_EQ(workers_identity_, "ana-personal");
  EXPECT_EQ(workers_config_path_, (env_.root() / "vault").string());
}

TEST_F(PostGateTest, OnboardingWrittenByTheAppReleasesTheGate) {
  env_.write_config(models::app_config_default());
  auto task = asio::co_spawn(rt_.io(), post_gate_startup(state_, steps(50ms)), asio::use_future);
  ASSERT_TRUE(wait_for_closed_poll(10s));
  EXPECT_FALSE(workers_started_);
  env_.write_config(ready());
  ASSERT_TRUE(wait_for_workers(10s));
  ASSERT_EQ(task.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(installed_index());
}

TEST_F(PostGateTest, ShuttingDownEndsAClosedGateSilently) {
  env_.write_config(models::app_config_default());
  auto task = asio::co_spawn(rt_.io(), post_gate_startup(state_, steps(50ms)), asio::use_future);
  ASSERT_TRUE(wait_for_closed_poll(10s));
  // Set only after a closed poll, so the task is known to be in its polling loop rather than not
  // yet started.
  state_->shutting_down = true;
  ASSERT_EQ(task.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(workers_started_);
  EXPECT_EQ(console_.text(), "");
}

TEST_F(PostGateTest, IndexThatCannotOpenStillStartsTheWorkers) {
  env_.write_config(ready());
  // The cache folder the index lives in cannot be made: a file stands in its way.
  ::tavrin::testing::write_file(env_.root() / "data/Quobel/Cache", "in the way");
  // The first poll already finds the gate clear, so there is no closed poll to wait for, only the
  // end of the task.
  auto task = asio::co_spawn(rt_.io(), post_gate_startup(state_, steps(50ms)), asio::use_future);
  ASSERT_EQ(task.wait_for(15s), std::future_status::ready);
  EXPECT_TRUE(workers_started_);
  EXPECT_FALSE(installed_index());
  EXPECT_EQ(entities_identity_, "ana-personal");
}

}  // namespace
}  // namespace tavrin::daemon
