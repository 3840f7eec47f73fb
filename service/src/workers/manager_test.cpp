/*
 * Checks the name table and the starting of workers by name. A start has to come from a runtime
 * thread, so each one is wrapped in a coroutine run through block_on. The workers go on by
 * themselves after that, so the tests wait for a log line of theirs to learn that they got going
 * or gave up.
 */
#include "workers/manager.h"

#include <gtest/gtest.h>

#include <future>

#include "testing/log_lines.h"
#include "testing/temp_dir.h"
#include "utils/async/block_on.h"
#include "utils/async/runtime.h"
#include "utils/files/service_folders.h"

namespace tavrin::workers {
namespace {

TEST(WorkerAvailability, KnowsTheEighteenNamesExactly) {
  struct Case {
    const char* name;
    WorkerAvailability availability;
  };
  const Case cases[] = {
      {"vault_sync", WorkerAvailability::starts},
      {"voice_watcher", WorkerAvailability::not_on_platform},
      {"photo_watcher", WorkerAvailability::not_on_platform},
      {"vlm_processor", WorkerAvailability::not_on_platform},
      {"whisper_processor", WorkerAvailability::not_on_platform},
      {"reconciler", WorkerAvailability::starts},
      {"rollup_watcher", WorkerAvailability::starts},
      {"rollup_processor", WorkerAvailability::starts},
      {"time_rollup_processor", WorkerAvailability::starts},
      {"time_logs_source_watcher", WorkerAvailability::starts},
      {"time_logs_watcher", WorkerAvailability::starts},
      {"metadata_enrichment_processor", WorkerAvailability::starts},
      {"geocoding_processor", WorkerAvailability::starts},
      {"dreamer_cron", WorkerAvailability::starts},
      {"utility_claude_cron", WorkerAvailability::starts},
      {"Reconciler", WorkerAvailability::unknown},
      {"reconciler ", WorkerAvailability::unknown},
      {"gpu_scheduler", WorkerAvailability::unknown},  // the start-up's own
      {"", WorkerAvailability::unknown},
  };
  // The quotes in the message make the trailing space of "reconciler " and the empty name visible
  // when a case fails.
  for (const auto& c : cases) EXPECT_EQ(worker_availability(c.name), c.availability) << '"' << c.name << '"';
}

TEST(StartWorkerByName, NamesThatStartNothingGiveNothingAndOnlyUnknownNamesLog) {
  utils::Runtime rt(2);
  testing::LogLines log("tavrin::workers");
  for (const char* name : {"voice_watcher", "photo_watcher", "vlm_processor", "whisper_processor",
                           "gpu_scheduler", "Reconciler", ""}) {
    // The closure is a temporary that the coroutine reads `name` through. It lives to the end of
    // the full expression, and block_on returns only when the coroutine is done.
    auto handle = utils::block_on(rt, [name]() -> boost::asio::awaitable<std::optional<WorkerHandle>> {
      co_return start_worker_by_name(name, WorkerContext{});
    }());
    EXPECT_FALSE(handle) << name;
  }
  // The whole log is compared: of the seven names tried, the four known ones leave no line and the
  // three unknown ones leave one each, in the order asked.
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{"Unknown worker name: gpu_scheduler", "Unknown worker name: Reconciler",
                                      "Unknown worker name: "}));
}

TEST(StartWorkerByName, VaultSyncStartsTheSyncWorkerOnTheVault) {
  // Declared outside the runtime's scope below, so the folder is still there while the worker runs
  // and can be looked at after it has stopped.
  testing::TempDir vault;
  testing::LogLines log("tavrin::workers");
  // Asked for before the start, so the line cannot slip by between the start and the wait.
  auto started = log.when("vault-sync: starting for " + vault.path().string());
  {
    utils::Runtime rt(2);
    WorkerContext context;
    context.vault_dir = vault.path();
    auto handle = utils::block_on(rt, [&]() -> boost::asio::awaitable<std::optional<WorkerHandle>> {
      co_return start_worker_by_name("vault_sync", context);
    }());
    ASSERT_TRUE(handle);
    ASSERT_EQ(started.wait_for(std::chrono::minutes(1)), std::future_status::ready);
    handle->reset();  // letting go of the handle leaves the worker running
  }
  // The worker made the vault a repository; the runtime's end stopped it.
  EXPECT_TRUE(std::filesystem::exists(vault / ".git"));
}

TEST(StartWorkerByName, TheDreamerCronRunsWithTheHeldAgentProgramAtElevenEnabled) {
  testing::TempDir root;
  // Puts the service's folders under the temporary directory, so that settings on the machine
  // running the test play no part. The test writes none there, so the awaited line shows the
  // defaults.
  utils::ScopedServiceFolders folders(utils::service_folders_under(root.path()));
  testing::LogLines log("tavrin::workers::dreamer_cron");
  auto started = log.when("Enabled: true  Schedule: 23:00");
  utils::Runtime rt(2);
  WorkerContext context;
  context.vault_dir = root.path() / "vault";
  // Only the passing on of this path is checked: it has to show up unchanged in the worker's log.
  context.claude_program = "/opt/agents/claude";
  auto handle = utils::block_on(rt, [&]() -> boost::asio::awaitable<std::optional<WorkerHandle>> {
    co_return start_worker_by_name("dreamer_cron", context);
  }());
  ASSERT_TRUE(handle);
  ASSERT_EQ(started.wait_for(std::chrono::minutes(1)), std::future_status::ready);
  EXPECT_TRUE(log.has("Claude path: /opt/agents/claude"));
}

TEST(StartWorkerByName, AVaultSyncWorkerWithoutAVaultEndsWithItsReason) {
  utils::Runtime rt(2);
  testing::LogLines log("tavrin::workers");
  auto ended = log.when("vault-sync: worker did not start: no vault folder is configured");
  auto handle = utils::block_on(rt, []() -> boost::asio::awaitable<std::optional<WorkerHandle>> {
    co_return start_worker_by_name("vault_sync", WorkerContext{});
  }());
  // The manager does not look at the empty vault path, so a handle comes back all the same. The
  // reason appears only in the worker's own log line; a handle is no proof that the worker stays
  // up.
  ASSERT_TRUE(handle);
  ASSERT_EQ(ended.wait_for(std::chrono::minutes(1)), std::future_status::ready);
}

}  // namespace
}  // namespace tavrin::workers
