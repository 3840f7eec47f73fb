/*
 * Runs the index updates and the refresh loop against a real index in a scratch folder, and checks
 * three things after each: the published events, the log lines and the rows. Single operations are
 * run to their end on the test's thread. The loop never ends, so it is spawned detached and the
 * test waits for a future that is set by the last expected event. The pending map is also tested
 * alone, with made-up instants instead of waiting.
 */
#include "services/timeline_service/reindex.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <nlohmann/json.hpp>

#include <atomic>
#include <future>

#include "services/registry_index/store/registry_index.h"
#include "services/registry_index/test_support.h"
#include "testing/log_lines.h"
#include "utils/async/block_on.h"
#include "utils/async/runtime.h"

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::write_file;

// Every event published, and a future for the moment `expected` of them have arrived.
struct Events {
  explicit Events(std::size_t expected = 0) : expected(expected) {}
  // The returned function points at this object, so the object must stay alive for as long as
  // events can still arrive.
  TimelineEventFn fn() {
    return [this](std::string_view name, const nlohmann::json& payload) {
      std::lock_guard lock(mu);
      seen.push_back(std::string(name) + " " + payload.dump());
      // Compares for equality because a promise can be set only once; a later event no longer
      // matches. With expected at 0 it is never set, as the list already has one element here.
      if (seen.size() == expected) all.set_value();
    };
  }
  std::vector<std::string> list() {
    std::lock_guard lock(mu);
    return seen;
  }
  std::size_t expected;
  std::mutex mu;
  std::vector<std::string> seen;
  std::promise<void> all;
};

class ReindexTest : public ::testing::Test {
 protected:
  void open_index() {
    auto index =
        std::make_shared<RegistryIndex>(testing::open_test_index(dir_.path(), dir_ / "cache/index.sqlite"));
    // Taken before the move: the slot owns the index from then on, and this pointer is good only
    // while the slot keeps it.
    index_ = index.get();
    utils::block_on(rt_, slot_->set(std::move(index)));
  }
  std::string query(const std::string& sql) {
    auto lock = index_->lock();
    return testing::one(lock.db(), sql);
  }
  template <class T>
  T run(boost::asio::awaitable<T> task) {
    return utils::block_on(rt_, std::move(task));
  }

  // Declared first and so destroyed last, after the runtime and the slot that use the files in it.
  testing::ScratchDir dir_;
  utils::Runtime rt_{2, 2};
  std::shared_ptr<RegistryIndexSlot> slot_ = std::make_shared<RegistryIndexSlot>();
  RegistryIndex* index_ = nullptr;
  ::tavrin::testing::LogLines logs_{"tavrin::services::timeline_service", log::Level::debug};
};

// Both files exist, so it is the empty slot alone that stops the updates.
TEST_F(ReindexTest, EmptySlotChangesAndPublishesNothing) {
  const auto note = dir_ / "Registry/me/photos/a.md";
  write_file(note, "---\nstatus: done\n---\n");
  write_file(dir_ / "Notes/parsed-time-logs/w/data.json", R"({"entries":[]})");
  Events events;
  run(reindex_asset_and_notify(*slot_, events.fn(), note));
  run(remove_asset_from_index_and_notify(*slot_, events.fn(), note));
  run(update_time_entries_and_notify(*slot_, events.fn(), dir_ / "Notes/parsed-time-logs/w/data.json"));
  EXPECT_TRUE(events.list().empty());
  EXPECT_TRUE(logs_.has("Registry index not initialized yet, skipping update for: " + note.string()));
  EXPECT_TRUE(logs_.has("Registry index not initialized yet, skipping time entry update for: " +
                        (dir_ / "Notes/parsed-time-logs/w/data.json").string()));
}

TEST_F(ReindexTest, NotesReachTheIndexAndAnnounceIt) {
  open_index();
  Events events;
  const auto note = dir_ / "Registry/me/photos/a.md";
  run(reindex_asset_and_notify(*slot_, events.fn(), note));
  EXPECT_TRUE(logs_.has("Cannot update registry index - file does not exist: " + note.string()));
  // This file never had rows, so its absence removes nothing and must not be announced.
  run(update_time_entries_and_notify(*slot_, events.fn(), dir_ / "Notes/parsed-time-logs/none/data.json"));
  EXPECT_TRUE(events.list().empty());
  EXPECT_TRUE(logs_.has("Cannot update time entries - file does not exist: " +
                        (dir_ / "Notes/parsed-time-logs/none/data.json").string()));

  write_file(note, "---\nstatus: done\ncaption: harbour\n---\n");
  run(reindex_asset_and_notify(*slot_, events.fn(), note));
  EXPECT_EQ(query("SELECT caption FROM registry_items WHERE file_path = '" + note.string() + "'"), "harbour");
  // The note is still on disk here: removal goes by the path and does not check the file.
  run(remove_asset_from_index_and_notify(*slot_, events.fn(), note));
  EXPECT_EQ(query("SELECT count(*) FROM registry_items"), "0");
  EXPECT_EQ(events.list(), (std::vector<std::string>{"timeline-updated {}", "timeline-updated {}"}));
}

// The loop on a clock the test moves: nothing is due until the last move, so every refresh
// that happens happens after it.
TEST_F(ReindexTest, RefreshLoopWaitsForEachFileToSettle) {
  open_index();
  const auto work = dir_ / "Notes/parsed-time-logs/work/data.json";
  const auto empty = dir_ / "Notes/parsed-time-logs/empty/data.json";
  write_file(work, R"({"entries":[{"ts":1,"hours":1}]})");
  write_file(empty, R"({"entries":[]})");

  auto pending = std::make_shared<PendingDataJsonUpdates>();
  const auto t0 = Clock::now();
  auto now = std::make_shared<std::atomic<Clock::duration::rep>>(0);
  RefreshLoopOptions options;
  options.tick = std::chrono::milliseconds(1);
  // Captures by value, because the detached loop goes on calling this after the test body has
  // returned. The offset is atomic since the loop reads it on a runtime thread.
  options.now = [t0, now] { return t0 + Clock::duration(now->load()); };
  auto at = [&](std::chrono::seconds s) {
    now->store(std::chrono::duration_cast<Clock::duration>(s).count());
  };

  // One event for each of the two files; a refresh that came too early would add a third or be
  // seen with the wrong rows.
  Events events(2);
  auto done = events.all.get_future();
  boost::asio::co_spawn(rt_.io(), run_time_entry_refresh_loop(pending, slot_, events.fn(), options),
                        boost::asio::detached);
  for (int s : {0, 10, 20, 30}) {  // touched every 10 seconds; each touch moves the due instant
    at(std::chrono::seconds(s));
    pending->mark_changed(work, options.now());
  }
  // Written after the last mark but before the file is due, so finding 3 rows later proves that
  // the refresh read the settled content and not the single first entry.
  write_file(work, R"({"entries":[{"ts":1,"hours":1},{"ts":2,"hours":2},{"ts":3,"hours":3}]})");
  at(std::chrono::seconds(45));
  // Marked as if at second 30, so it comes due at 30 + 30 = 60, the same instant as the other
  // file, whose last touch was at 30.
  pending->mark_changed(empty, options.now() - std::chrono::seconds(15));
  at(std::chrono::seconds(60));  // both due now
  // Publishing is the last step of an update, so once the second event is in, the rows and log
  // lines checked below are in place.
  ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);

  EXPECT_EQ(events.list(), (std::vector<std::string>{"timeline-updated {}", "timeline-updated {}"}));
  EXPECT_EQ(query("SELECT count(*) FROM registry_items WHERE file_path LIKE '%work/data.json#entry-%'"), "3");
  EXPECT_TRUE(logs_.has("Processing debounced data.json update: " + work.string()));
  EXPECT_TRUE(logs_.has("Updated 0 time entries from " + empty.string()));
  // The loop is still running and looks at this map on every tick, so reading it needs the lock.
  std::lock_guard lock(pending->mu);
  EXPECT_TRUE(pending->due.empty());
}

// With the 30 second quiet time, the first path is due at 30 and then moves to 32, and the second
// is due at 35. Asking at 31 finds nothing, which shows that the old instant is gone. Asking at
// exactly 32 finds the first, so the bound is inclusive, and at 99 only the second is left because
// taking a path removes it.
TEST(PendingDataJsonUpdates, TakesOnlyWhatIsDue) {
  PendingDataJsonUpdates pending;
  const auto t0 = Clock::now();
  pending.mark_changed("/a/data.json", t0);
  pending.mark_changed("/b/data.json", t0 + std::chrono::seconds(5));
  pending.mark_changed("/a/data.json", t0 + std::chrono::seconds(2));  // moved, not added
  EXPECT_TRUE(pending.take_due(t0 + std::chrono::seconds(31)).empty());
  EXPECT_EQ(pending.take_due(t0 + std::chrono::seconds(32)), std::vector<std::string>{"/a/data.json"});
  EXPECT_EQ(pending.take_due(t0 + std::chrono::seconds(99)), std::vector<std::string>{"/b/data.json"});
  EXPECT_TRUE(pending.take_due(t0 + std::chrono::seconds(999)).empty());
}

}  // namespace
}  // namespace tavrin::services
