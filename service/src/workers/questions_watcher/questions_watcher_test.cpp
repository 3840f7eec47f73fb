/*
 * Runs single passes of QuestionsWatcher by hand, without the timer loop, over real files in a
 * temporary vault and a test index. The fixture lays out the vault, blocks until each pass ends
 * and gathers the emitted events as "name payload" strings. Tests then compare the exact events
 * and index rows; take_events empties the list, so each comparison covers only what came since the
 * last one. The hook test and the folder test build their watchers directly instead of through
 * make().
 */
#include "workers/questions_watcher/questions_watcher.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <mutex>

#include "decisions/card_frontmatter/card_frontmatter.h"
#include "services/period_close/run_transitions.h"
#include "services/registry_index/test_support.h"
#include "testing/log_lines.h"
#include "utils/async/block_on.h"

namespace tavrin::workers {
namespace {

namespace fs = std::filesystem;
using services::testing::one;

std::string card(std::string_view slug) {
  return "---\ntype: question\nslug: " + std::string(slug) + "\nstatus: open\nquestion: Why?\n---\n";
}

class QuestionsWatcherTest : public ::testing::Test {
 protected:
  // The slot exists but holds no index until open_index() is called, which lets a test run passes
  // before the index is there.
  QuestionsWatcherTest() : slot_(std::make_shared<RegistryIndexSlotHandle::element_type>()) {}

  fs::path registry() const { return dir_.path() / "Registry"; }
  fs::path card_path(std::string_view slug) const {
    return registry() / "me/questions" / (std::string(slug) + ".md");
  }
  // Must lie in Notes/bookkeeping beside the registry folder, where the watcher looks, and in a
  // folder named by a period, or run.md is not picked up.
  fs::path run_path() const { return dir_.path() / "Notes/bookkeeping/2026-05/run.md"; }

  // May come before or after make(), since watcher and fixture share one slot. index_ keeps a
  // pointer of its own for sql().
  void open_index() {
    auto index = std::make_shared<services::RegistryIndex>(
        services::testing::open_test_index(dir_.path(), dir_.path() / "index.db"));
    index_ = index;
    utils::block_on(rt_, slot_->set(std::optional<std::shared_ptr<services::RegistryIndex>>(index)));
  }
  // Gives the result as text, so counts are compared with "0" or "1".
  std::string sql(const std::string& query) {
    auto lock = index_->lock();
    return one(lock.db(), query);
  }
  // The callback captures the fixture, so the watcher must not outlive it.
  QuestionsWatcher make() {
    return QuestionsWatcher(
        registry(),
        [this](std::string_view name, const nlohmann::json& payload) {
          // The runtime has two threads, so the list is guarded against a pass emitting from
          // another thread than the test's.
          std::lock_guard lock(mu_);
          events_.push_back(std::string(name) + " " + payload.dump());
        },
        slot_);
  }
  void pass(QuestionsWatcher& w) { utils::block_on(rt_, w.run_pass()); }
  std::vector<std::string> take_events() {
    std::lock_guard lock(mu_);
    return std::exchange(events_, {});
  }
  // Builds the expected event through the same JSON dump as the callback. Paths must be given in
  // path order, because compare_snapshots sorts both lists and the texts are compared whole.
  std::string changed(std::vector<fs::path> added, std::vector<fs::path> removed) {
    nlohmann::json a = nlohmann::json::array(), r = nlohmann::json::array();
    for (const auto& p : added) a.push_back(p.string());
    for (const auto& p : removed) r.push_back(p.string());
    return "questions-changed " + nlohmann::json{{"added_or_modified", a}, {"removed", r}}.dump();
  }
  // Adds to the file's present time instead of taking the clock's, so the time differs even on a
  // file system that stores whole seconds. The contents stay the same.
  void touch(const fs::path& p) { fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(3)); }

  // Declared first and so destroyed last, after the members that hold the index whose database
  // file lies in this folder.
  testing::TempDir dir_;
  utils::Runtime rt_{2};
  RegistryIndexSlotHandle slot_;
  std::shared_ptr<services::RegistryIndex> index_;
  std::mutex mu_;
  std::vector<std::string> events_;
};

TEST_F(QuestionsWatcherTest, IndexesAddedTouchedAndDeletedFiles) {
  for (const char* slug : {"q1", "q2", "q3"}) testing::write_file(card_path(slug), card(slug));
  testing::write_file(run_path(), "---\nkind: period_close_run\nstatus: open\n---\n");
  open_index();
  auto watcher = make();
  EXPECT_EQ(watcher.vault_dir(), dir_.path());

  // The change counts are logged at debug level, so the capture has to ask for it.
  testing::LogLines log("tavrin::workers::questions_watcher", log::Level::debug);
  pass(watcher);
  // Three cards and run.md make four. The run counts here but is missing from the
  // questions-changed payload below.
  EXPECT_TRUE(log.has("Questions watcher: 4 added/modified, 0 removed"));
  EXPECT_EQ(take_events(),
            (std::vector<std::string>{changed({card_path("q1"), card_path("q2"), card_path("q3")}, {}),
                                      "period-close-progress {}"}));
  EXPECT_EQ(sql("SELECT group_concat(slug) FROM (SELECT slug FROM entities ORDER BY slug)"), "q1,q2,q3");
  EXPECT_EQ(sql("SELECT file_path FROM period_close_runs"), run_path().string());

  pass(watcher);  // nothing changed
  EXPECT_TRUE(take_events().empty());

  // A new modification time alone makes the card a change, and the untouched q1 and q3 stay out of
  // the event.
  touch(card_path("q2"));
  pass(watcher);
  EXPECT_EQ(take_events(), (std::vector<std::string>{changed({card_path("q2")}, {})}));

  fs::remove(card_path("q3"));
  fs::remove(run_path());
  pass(watcher);
  EXPECT_EQ(take_events(),
            (std::vector<std::string>{changed({}, {card_path("q3")}), "period-close-progress {}"}));
  EXPECT_EQ(sql("SELECT count(*) FROM entities WHERE slug = 'q3'"), "0");
  EXPECT_EQ(sql("SELECT count(*) FROM period_close_runs"), "0");
}

// A close from the app rewrites run.md and dismisses the period's open cards; the next pass
// indexes both and tells the desktop application.
TEST_F(QuestionsWatcherTest, AClosedPeriodIsIndexedAndAnnounced) {
  const std::string open_card =
      "---\nentity_type: question\ntype: question\nstatus: open\nperiod: 2026-05\n---\n";
  // Only this card belongs to the period being closed; q-june has to stay out of the second event.
  testing::write_file(card_path("q-may"), open_card);
  testing::write_file(card_path("q-june"),
                      "---\nentity_type: question\nstatus: open\nperiod: 2026-06\n---\n");
  testing::write_file(run_path(), "---\nkind: period_close_run\nperiod: 2026-05\nstatus: review\n---\n");
  open_index();
  auto watcher = make();
  pass(watcher);
  // Drops the events of the first indexing, so that what follows shows only the effect of the
  // close.
  take_events();

  auto closed =
      services::period_close::close_period_close_run(dir_.path(), std::nullopt, "2026-05", "Done by hand");
  ASSERT_TRUE(closed) << closed.error().to_string();
  pass(watcher);
  EXPECT_EQ(take_events(),
            (std::vector<std::string>{changed({card_path("q-may")}, {}), "period-close-progress {}"}));
  // In order: the status "done", closed_via "outside", and the text given to the close as
  // current_activity.
  EXPECT_EQ(sql("SELECT status || ' ' || closed_via || ' ' || current_activity FROM period_close_runs"),
            "done outside Done by hand");
}

TEST_F(QuestionsWatcherTest, ChangesSeenBeforeTheIndexOpensAreIndexedOnceItIs) {
  testing::write_file(card_path("early"), card("early"));
  auto watcher = make();
  testing::LogLines log("tavrin::workers::questions_watcher", log::Level::debug);
  pass(watcher);
  // The first pass could not hand its change over, so this one finds and logs the same change
  // again.
  pass(watcher);
  EXPECT_TRUE(take_events().empty());
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"Questions watcher: 1 added/modified, 0 removed",
                                                   "Watcher: registry index not initialized yet",
                                                   "Questions watcher: 1 added/modified, 0 removed",
                                                   "Watcher: registry index not initialized yet"}));

  open_index();
  // The file has not been touched since the first pass; it is still reported as added because
  // previous_ never took it in.
  pass(watcher);
  EXPECT_EQ(take_events(), (std::vector<std::string>{changed({card_path("early")}, {})}));
  EXPECT_EQ(sql("SELECT slug FROM entities"), "early");
}

TEST_F(QuestionsWatcherTest, AFolderThatCannotBeListedRemovesNothing) {
  testing::write_file(card_path("q1"), card("q1"));
  testing::write_file(run_path(), "---\nkind: period_close_run\n---\n");
  open_index();
  auto watcher = make();
  pass(watcher);
  take_events();

  // As an unmounted drive: the folders are gone for a while, then back unchanged.
  fs::rename(registry(), dir_.path() / "away");
  // Both top folders go, so the card part and the bookkeeping part each have to restore their own
  // entries.
  fs::rename(dir_.path() / "Notes/bookkeeping", dir_.path() / "books-away");
  pass(watcher);
  EXPECT_TRUE(take_events().empty());
  EXPECT_EQ(sql("SELECT count(*) FROM entities"), "1");
  EXPECT_EQ(sql("SELECT count(*) FROM period_close_runs"), "1");

  fs::rename(dir_.path() / "away", registry());
  fs::rename(dir_.path() / "books-away", dir_.path() / "Notes/bookkeeping");
  // Renaming a folder leaves the modification times of its files alone, so they match the kept
  // entries and nothing counts as changed.
  pass(watcher);
  EXPECT_TRUE(take_events().empty());

  // A folder that lists but is empty does remove.
  fs::remove(card_path("q1"));
  pass(watcher);
  EXPECT_EQ(take_events(), (std::vector<std::string>{changed({}, {card_path("q1")})}));
}

TEST_F(QuestionsWatcherTest, HooksAndBatchScanCadence) {
  const fs::path map = dir_.path() / "Notes/brimlo/maps/acme";
  // Writes a draft or overwrites it, so a later call with the same name changes that draft's
  // status.
  auto draft = [&](std::string_view name, std::string_view status) {
    testing::write_file(map / "drafts" / name,
                        "---\nrecord: draft\nparty: ana\nstatus: " + std::string(status) + "\n---\nHi\n");
  };
  testing::write_file(map / "map.md", "---\nrecord: map\n---\n");
  // One decided and one undecided draft: the batch cannot be settled at the first scan.
  draft("a.md", "approved");
  draft("b.md", "proposed");
  testing::write_file(map / "drafts/batch.md",
                      "---\nrecord: draft_batch\n---\n## Drafts\n1. [[a]] — x\n2. [[b]] — y\n");
  testing::write_file(card_path("ask"), card("ask") + "");
  {
    auto text = testing::read_file(card_path("ask"));
    // The review field ties the card to the batch note; settling the batch changes this card's
    // status.
    testing::write_file(card_path("ask"), *decisions::card_rewrite_fields(
                                              text, {{"review", "Notes/brimlo/maps/acme/drafts/batch.md"}}));
  }
  open_index();

  std::vector<std::string> calls;
  bool pending = false;
  QuestionsWatcherHooks hooks;
  hooks.retry_held_rounds = [&](const fs::path& vault, const WorkerEventFn&) {
    calls.push_back("held " + vault.string());
  };
  hooks.delivery_pending = [&] { return pending; };
  hooks.deliver_answers = [&](const std::vector<fs::path>& added) {
    calls.push_back("deliver " + std::to_string(added.size()));
  };
  // An empty emit function is allowed: index_changes tests it before each call.
  QuestionsWatcher watcher(registry(), {}, slot_, hooks);

  pass(watcher);
  // Only the card counts as a change. The map and its drafts lie under Notes/brimlo, outside both
  // watched folders.
  EXPECT_EQ(calls, (std::vector<std::string>{"held " + dir_.path().string(), "deliver 1"}));
  calls.clear();
  pass(watcher);  // no changes, nothing pending: no delivery
  pending = true;
  pass(watcher);  // a held revival: the delivery pass runs with no paths
  // Two passes give two "held" calls but one delivery, the one made while `pending` was true.
  EXPECT_EQ(calls, (std::vector<std::string>{"held " + dir_.path().string(), "held " + dir_.path().string(),
                                             "deliver 0"}));

  // The batch is decided now, but the last scan is less than a minute old.
  draft("b.md", "approved");
  pass(watcher);
  EXPECT_EQ(decisions::card_frontmatter_value(testing::read_file(card_path("ask")), "status"), "open");

  // A fresh watcher scans at its first pass.
  testing::LogLines log("tavrin::workers::questions_watcher");
  // The last scan time belongs to each watcher, so this one does not wait out the first one's
  // minute.
  auto fresh = make();
  pass(fresh);
  EXPECT_EQ(decisions::card_frontmatter_value(testing::read_file(card_path("ask")), "status"), "dismissed");
  EXPECT_TRUE(log.has("Closed 1 draft batch card(s) whose drafts were all decided on their own cards"));
}

TEST(QuestionsWatcherFolders, ARegistryWithoutParentHasNoVault) {
  // No pass is run here, so the empty callback and index handle are not used; the constructor
  // alone works out the folders.
  const QuestionsWatcher root("/", {}, {});
  EXPECT_EQ(root.vault_dir(), std::nullopt);
  EXPECT_EQ(root.bookkeeping_dir(), std::nullopt);
  const QuestionsWatcher slash("/v/Registry/", {}, {});
  EXPECT_EQ(slash.vault_dir(), fs::path("/v"));
  EXPECT_EQ(slash.bookkeeping_dir(), fs::path("/v/Notes/bookkeeping"));
}

}  // namespace
}  // namespace tavrin::workers
