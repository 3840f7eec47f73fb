/*
 * Builds real states in a temporary scratch folder and checks their initial values, token file,
 * event delivery, recent list, stage and heartbeat. Synchronous checks use try_get, while
 * coroutines are driven to their end on the fixture's runtime. The process-wide sender outlives a
 * single test, so the test of its ownership runs in a child process.
 */
#include "daemon/state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "base/log_capture.h"
#include "testing/files.h"
#include "testing/folders.h"
#include "testing/temp_dir.h"
#include "utils/async/block_on.h"
#include "utils/async/runtime.h"

namespace tavrin::daemon {
namespace {

using Kind = EventReceiver::Received::Kind;

// Points the scratch folder at a temporary one for the life of a test.
class StateTest : public ::testing::Test {
 protected:
  // Order matters: the folders are built from this path, and destruction runs backwards, so the
  // runtime goes first and the directory last.
  tavrin::testing::TempDir dir_;
  utils::ScopedServiceFolders folders_{tavrin::testing::test_folders(dir_.path(), dir_.path())};
  utils::Runtime rt_{2};
};

TEST_F(StateTest, FreshStateHoldsItsInitialValues) {
  auto state = daemon_state_new();
  EXPECT_EQ(state->startup_stage.try_get(), std::optional<std::string>("Starting…"));
  EXPECT_TRUE(worker_names(*state).empty());
  EXPECT_FALSE(workers_running(*state));
  EXPECT_FALSE(state->shutting_down.load());
  EXPECT_FALSE(state->vlm_circuit_open.load());
  EXPECT_FALSE(state->transcription_active->load());
  EXPECT_FALSE(state->preempt_requested->load());
  // The arrow unwraps what try_get itself returns; has_value then asks whether the slot has been
  // filled.
  EXPECT_FALSE(state->gpu_scheduler.try_get()->has_value());
  EXPECT_FALSE(state->registry_index->try_get()->has_value());
  EXPECT_FALSE(state->transcription_service.try_get()->has_value());
  EXPECT_FALSE(state->ollama_sidecar.try_get()->has_value());
  EXPECT_FALSE(state->swiftlm_sidecar.try_get()->has_value());
  EXPECT_FALSE(state->vlm_circuit_reason.try_get()->has_value());
  EXPECT_TRUE(state->recent_gpu_completions.try_get()->empty());
  EXPECT_EQ(state->session_success + state->session_skipped + state->session_failed, 0u);
  // One second is allowed because the clock may tick between the stamp and this reading.
  EXPECT_LE(heartbeat_age_secs(*state), 1u);
  EXPECT_EQ(daemon_event_receiver_count(*state), 0u);

  auto watcher = state->voice_memos_watch->watcher.try_get();
  // An assertion, not an expectation, since the lines below dereference the result.
  ASSERT_TRUE(watcher);
  EXPECT_TRUE(watcher->capture_dir.string().ends_with(
      "/Library/Group Containers/group.com.apple.VoiceMemos.shared/Recordings/Capture"));
  EXPECT_EQ(watcher->chunk_secs, 5.0);
  EXPECT_EQ(watcher->overlap_secs, 1.0);
  EXPECT_EQ(watcher->last_offset, 0.0);
  EXPECT_FALSE(state->voice_memos_watch->watching.load());
}

TEST_F(StateTest, TokenIsRandomAndStoredForTheUserOnly) {
  // Capturing has to begin before the states are built, as the token message is logged during
  // construction.
  log::LogCapture logs;
  auto a = daemon_state_new();
  auto b = daemon_state_new();
  EXPECT_EQ(a->fda_token.size(), 64u);
  EXPECT_NE(a->fda_token, b->fda_token);
  auto file = dir_.path() / "app.quobel.Quobel" / ".fda-token";
  // Both states write to the same path, so the file holds the token of the later one.
  EXPECT_EQ(tavrin::testing::read_file(file), b->fda_token);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits that stat reports along with the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(logs.contains("FDA token written to " + file.string()));
}

TEST_F(StateTest, UnwritableTokenFileIsLoggedNotFatal) {
  // A plain file occupies the folder's name, so the token has nowhere to go, even when the tests
  // run with full rights.
  tavrin::testing::write_file(dir_.path() / "app.quobel.Quobel", "a file where the folder should be");
  log::LogCapture logs;
  auto state = daemon_state_new();
  EXPECT_EQ(state->fda_token.size(), 64u);
  EXPECT_TRUE(logs.contains("Failed to write FDA token: "));
}

TEST_F(StateTest, PublishingReachesSubscribersOnly) {
  auto state = daemon_state_new();
  state->emitter->emit("registry-updated", nlohmann::json::object());  // nobody listens
  auto rx = subscribe_daemon_events(*state);
  EXPECT_EQ(daemon_event_receiver_count(*state), 1u);
  // The event sent before the subscription must not be replayed to the new receiver.
  EXPECT_EQ(rx.try_recv().kind, Kind::empty);
  state->emitter->emit("timeline-updated", {{"n", 1}});
  auto got = rx.try_recv();
  ASSERT_EQ(got.kind, Kind::message);
  EXPECT_EQ(got.message.event, "timeline-updated");
  EXPECT_EQ(got.message.payload, (nlohmann::json{{"n", 1}}));
}

// The process-wide sender belongs to the first state a process builds, so this runs in a
// fresh process of its own.
TEST_F(StateTest, SecondStateLeavesTheProcessWideSenderWithTheFirst) {
  // This style starts the test binary anew for the child, so a sender claimed by an earlier test
  // in this process is not inherited.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto first = daemon_state_new();
        auto second = daemon_state_new();
        auto rx1 = subscribe_daemon_events(*first);
        auto rx2 = subscribe_daemon_events(*second);
        emit_global_event("model-download-progress", {{"percent", 50}});
        bool ok = rx1.try_recv().kind == Kind::message && rx2.try_recv().kind == Kind::empty;
        std::filesystem::remove_all(dir_.path());  // the exit skips the fixture's own clean-up
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(StateTest, RecentCompletionsKeepTheNewestThirty) {
  auto state = daemon_state_new();
  // The coroutine reaches its captures through this lambda object, which therefore has a name and
  // lives until block_on returns.
  auto run = [&]() -> boost::asio::awaitable<std::vector<GpuCompletion>> {
    // One more than the limit: entries 0 to 30 go in, "0" falls off the end, and "30" down to "1"
    // remain.
    for (int i = 0; i < 31; ++i) {
      GpuCompletion c;
      c.asset_path = std::to_string(i);
      co_await record_gpu_completion(*state, c);
    }
    co_return co_await state->recent_gpu_completions.get();
  };
  auto recent = utils::block_on(rt_, run());
  ASSERT_EQ(recent.size(), 30u);
  EXPECT_EQ(recent.front().asset_path, "30");
  EXPECT_EQ(recent.back().asset_path, "1");
}

TEST_F(StateTest, StageCanBeClearedAndHeartbeatInTheFutureIsFresh) {
  auto state = daemon_state_new();
  utils::block_on(rt_, set_startup_stage(*state, "Opening the registry index…"));
  EXPECT_EQ(state->startup_stage.try_get(), std::optional<std::string>("Opening the registry index…"));
  utils::block_on(rt_, set_startup_stage(*state, std::nullopt));
  EXPECT_FALSE(state->startup_stage.try_get()->has_value());

  state->heartbeat_secs = state->heartbeat_secs.load() + 60;
  EXPECT_EQ(heartbeat_age_secs(*state), 0u);
  // The stamp was 60 seconds ahead, so taking off 200 puts it 140 behind the start; the bound of
  // 139 leaves a second of slack.
  state->heartbeat_secs = state->heartbeat_secs.load() - 200;
  EXPECT_GE(heartbeat_age_secs(*state), 139u);

  set_worker_names(*state, {"resource_monitor", "vault_sync"});
  EXPECT_EQ(worker_names(*state), (std::vector<std::string>{"resource_monitor", "vault_sync"}));
}

}  // namespace
}  // namespace tavrin::daemon
