/*
 * Runs the real start-up against a scratch vault and database and checks the console text, the
 * published events, the slot and the stage. The fixture writes notes, starts the index and reads
 * back what was published. The cases cover a full build followed by a catch-up, the intake lock, a
 * failed open, and the rebuild job before and after a start.
 */
#include "daemon/run/registry_startup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "daemon/jobs/index_rebuild_job.h"
#include "services/media_intake_lock.h"
#include "services/registry_index/test_support.h"
#include "testing/folders.h"
#include "utils/async/block_on.h"
#include "utils/async/runtime.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::daemon {
namespace {

using services::testing::one;
using services::testing::write_file;
using Kind = EventReceiver::Received::Kind;

class RegistryStartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_ = daemon_state_new();
    // Subscribed before a test can start anything, so the first index event is not missed.
    rx_.emplace(subscribe_daemon_events(*state_));
  }

  RegistryStartupOptions options() {
    RegistryStartupOptions o;
    // The database lives in the scratch folder and therefore survives a second start within one
    // test. The identity lookup fails on purpose, so no configuration is needed. The lambda holds
    // the fixture pointer and must not outlive it.
    o.open = [this](const std::filesystem::path& registry) {
      services::RegistryOpenOptions open;
      open.identities = [] { return Result<std::vector<models::Identity>>(fail("no config")); };
      return services::open_registry_database(registry, dir_ / "cache/registry_index.sqlite", open);
    };
    return o;
  }

  void note(const std::string& rel, const std::string& frontmatter) {
    write_file(dir_ / ("Registry/me/" + rel), "---\n" + frontmatter + "---\n");
  }

  // Runs start-up; returns its standard error text without the log lines.
  std::string start(Result<>* outcome = nullptr) {
    ::testing::internal::CaptureStderr();
    auto r = utils::block_on(rt_, startup_registry_index(*state_, dir_ / "Registry", options()));
    std::string err;
    std::istringstream lines(::testing::internal::GetCapturedStderr());
    // Lines beginning with "20" are taken for log lines, so an expected progress line must not
    // begin that way.
    for (std::string line; std::getline(lines, line);)
      if (!line.starts_with("20")) err += line + "\n";
    // Without an outcome pointer a failed start fails the test; with one, the caller judges the
    // result.
    EXPECT_TRUE(outcome || r) << r.error().to_string();
    if (outcome) *outcome = std::move(r);
    return err;
  }

  // Gives null both when the slot cannot be read at once and when it is empty.
  std::shared_ptr<services::RegistryIndex> published() {
    auto slot = state_->registry_index->try_get();
    return slot && *slot ? **slot : nullptr;
  }

  std::string query(const std::string& sql) {
    // Needs a successful start first, because the published pointer is used without a null check.
    // The slot keeps the index alive after the temporary pointer is gone.
    auto lock = published()->lock();
    return one(lock.db(), sql);
  }

  // Every event published so far, as "name payload".
  std::vector<std::string> events() {
    std::vector<std::string> out;
    // Reading empties the receiver, so a second call returns just what was published since the
    // first.
    for (auto got = rx_->try_recv(); got.kind == Kind::message; got = rx_->try_recv())
      out.push_back(got.message.event + " " + got.message.payload.dump());
    return out;
  }

  // Declared before the folders, which are built from its path; members are also destroyed in
  // reverse, so the directory goes last.
  services::testing::ScratchDir dir_;
  utils::ScopedServiceFolders folders_{tavrin::testing::test_folders(dir_.path(), dir_.path())};
  utils::Runtime rt_{2};
  std::shared_ptr<DaemonState> state_;
  std::optional<EventReceiver> rx_;
};

TEST_F(RegistryStartupTest, NewVaultIsBuiltInFullThenCaughtUp) {
  note("photos/a.md", "status: done\ncaption: Harbour\n");
  note("voice/b.md", "status: processing\n");
  auto err = start();
  EXPECT_THAT(err,
              HasSubstr("Initializing registry index...\nBuilding full index...\n  Preparing index...\n"))
      << err;
  // The two lines follow each other directly, so no recording was reported as released in between:
  // the status of b.md is reset by the index scrub.
  EXPECT_THAT(err, HasSubstr("Indexed 2 items\nScrubbed 1 orphan processing entries\n")) << err;
  ASSERT_NE(published(), nullptr);
  EXPECT_EQ(query("SELECT status FROM registry_items WHERE file_path LIKE '%b.md'"), "pending");
  // The outer optional says the stage could be read, the empty inner one that it was cleared.
  EXPECT_EQ(state_->startup_stage.try_get(), std::make_optional(std::optional<std::string>()));
  auto seen = events();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), R"(index-progress {"message":"Preparing index...","progress":0})");
  EXPECT_EQ(seen.back(), R"(index-progress {"message":"Indexed 2 items + 0 entities","progress":100})");

  // The next start finds a current schema and rows: the catch-up, with nothing to do.
  state_->registry_index = std::make_shared<utils::AsyncSlot<std::shared_ptr<services::RegistryIndex>>>();
  err = start();
  EXPECT_THAT(err, HasSubstr("Running incremental update...\n")) << err;
  EXPECT_THAT(err, HasSubstr("Index is up to date\n")) << err;
  // The first start already turned b.md to pending, so nothing is left to scrub.
  EXPECT_THAT(err, Not(HasSubstr("Scrubbed"))) << err;
  EXPECT_NE(published(), nullptr);
}

// An import while the index is not yet in its slot could not find its twin: the intake waits.
TEST_F(RegistryStartupTest, AudioIntakeWaitsUntilTheIndexIsInItsSlot) {
  auto o = options();
  std::optional<bool> intake_held;
  // The original opener is copied into the lambda before the assignment; capturing it by reference
  // would make the wrapper call itself.
  o.open = [&, open = o.open](const std::filesystem::path& registry) {
    // The opener runs in the middle of the start, so a refused read here shows that the write lock
    // is held.
    intake_held = !services::media_intake_lock().try_read();
    return open(registry);
  };
  ::testing::internal::CaptureStderr();
  auto r = utils::block_on(rt_, startup_registry_index(*state_, dir_ / "Registry", o));
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(intake_held, std::make_optional(true));
  ASSERT_NE(published(), nullptr);
  // Once the coroutine has returned, the write lock can be taken again.
  EXPECT_TRUE(services::media_intake_lock().try_write());
}

TEST_F(RegistryStartupTest, OpenFailureLeavesTheSlotEmptyAndClearsTheStage) {
  auto o = options();
  o.open = [](const std::filesystem::path&) -> Result<services::RegistryIndex> { return fail("disk gone"); };
  ::testing::internal::CaptureStderr();
  auto r = utils::block_on(rt_, startup_registry_index(*state_, dir_ / "Registry", o));
  ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "disk gone");
  EXPECT_EQ(published(), nullptr);
  EXPECT_EQ(state_->startup_stage.try_get(), std::make_optional(std::optional<std::string>()));
}

TEST_F(RegistryStartupTest, RebuildJobReportsOnTheBus) {
  // With an empty slot the job still announces itself, then ends with an error event.
  utils::block_on(rt_, index_rebuild_job(state_));
  EXPECT_EQ(events(), (std::vector<std::string>{"index-rebuild-started {}",
                                                R"(index-rebuild-error {"error":"Index not initialized"})"}));

  note("photos/a.md", "status: done\n");
  start();
  // Throws away the events of the start, so the list below begins with the rebuild.
  events();
  utils::block_on(rt_, index_rebuild_job(state_));
  auto seen = events();
  // Guards the indexing below; how many progress events lie in the middle is left open.
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(seen[0], "index-rebuild-started {}");
  EXPECT_EQ(seen[1], R"(index-rebuild-progress {"message":"Waiting for index lock…","progress_percent":0})");
  EXPECT_EQ(seen[2], R"(index-rebuild-progress {"message":"Preparing index...","progress_percent":0})");
  EXPECT_EQ(seen[seen.size() - 2],
            R"(index-rebuild-progress {"message":"Indexed 1 items + 0 entities","progress_percent":100})");
  EXPECT_EQ(seen.back(), R"(index-rebuild-complete {"total_items":1})");
}

}  // namespace
}  // namespace tavrin::daemon
