/*
 * Checks the stale-lock rule by itself and then the pass that applies it to note files. Times are
 * given as offsets from one fixed `kNow`, against the limit of 600 seconds. `locked_note` and
 * `reset_note` build the text before and after a reset, and `Published` records what the pass
 * emits. The later tests cover the log lines, a missing folder, and a note that is rewritten while
 * the pass is working on it.
 */
#include "workers/reconciler/rollup_locks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "base/log.h"
#include "testing/files.h"
#include "testing/log_lines.h"
#include "testing/temp_dir.h"

using ::testing::HasSubstr;

namespace tavrin::workers::reconciler {
namespace {

constexpr std::int64_t kNow = 1'700'000'000;

// For example, `lock_at(kNow - 601)` is "host:7:1699999399".
std::string lock_at(std::int64_t at) {
  return "host:7:" + std::to_string(at);
}

TEST(IsLockStaleTest, FieldsTimesAndAges) {
  struct Case {
    std::string lock;
    bool stale;
    std::string warning;  // empty: none
  };
  // The age limit is strict: at 600 seconds the lock still holds, because 1699999400 is not below
  // 1700000000 - 600, and at 601 it is stale. A lock that cannot be read counts as stale too, so
  // that a damaged one cannot block its note for good.
  const Case cases[] = {
      {lock_at(kNow - 600), false, ""},
      {lock_at(kNow - 601), true, ""},
      {lock_at(kNow), false, ""},
      {"host:7:+" + std::to_string(kNow - 10), false, ""},
      {"::" + std::to_string(kNow), false, ""},  // the first two fields are not looked at
      {"host:-5", true, "Invalid lock format: host:-5"},
      {"a:b:c:" + std::to_string(kNow), true, "Invalid lock format: a:b:c:" + std::to_string(kNow)},
      {"host:7:x", true, "Invalid lock timestamp: x"},
      {"host:7:", true, "Invalid lock timestamp: "},
      {"host:7:-", true, "Invalid lock timestamp: -"},
      {"host:7:+-5", true, "Invalid lock timestamp: +-5"},
      {"host:7: 5", true, "Invalid lock timestamp:  5"},
      {"host:7:99999999999999999999", true, "Invalid lock timestamp: 99999999999999999999"},
      {"host:7:-9223372036854775808", true, ""},  // the oldest time there is: no overflow
      {lock_at(kNow + 60), true, "Lock timestamp is in the future: " + lock_at(kNow + 60)},
  };
  for (const auto& c : cases) {
    // A new capture for each case keeps the warnings of earlier cases out. The whole list is
    // compared, so an unexpected warning fails the case as well.
    testing::LogLines warnings("tavrin::workers::reconciler", log::Level::warn);
    EXPECT_EQ(is_lock_stale(c.lock, kRollupLockMaxAgeSeconds, kNow), c.stale) << c.lock;
    const auto lines = warnings.lines();
    EXPECT_EQ(lines, c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning})
        << c.lock;
  }
}

struct Published {
  std::vector<std::string> events;  // "<name> <payload JSON>"
  // The returned function holds `this`, so the object must outlive the pass it is handed to.
  WorkerEventFn sink() {
    return [this](std::string_view name, const nlohmann::json& payload) {
      events.push_back(std::string(name) + " " + payload.dump());
    };
  }
};

// A daily note with its lock taken at `at`, `status` as given, and `body` after the fences.
std::string locked_note(std::int64_t at, std::string_view status = "processing",
                        std::string_view body = "\n# Day\n") {
  // The dashes inside the title must not be taken for a fence. `body` follows the closing dashes
  // directly, so its first characters still belong to the fence line; that is how a case puts
  // blanks or CRLF there.
  return "---\ntitle: a---b\ntype: daily-rollup\ndate: 2024-01-15\nrollup_status: " + std::string(status) +
         "\nlock: " + lock_at(at) + "\nlock_acquired_at: 2023-11-14T22:00:00+00:00\ntags:\n- life\n---" +
         std::string(body);
}

// `title` stood first and now comes after `lock`, because the reconciler writes its own keys ahead
// of the others. `lock_acquired_at` is gone rather than null.
std::string reset_note(std::string_view body = "\n# Day\n") {
  return "---\ntype: daily-rollup\nrollup_status: pending\nlock: null\ntitle: a---b\ndate: 2024-01-15\n"
         "tags:\n- life\n---" +
         std::string(body);
}

TEST(ReconcileRollupLocksTest, NotesBeforeAndAfterThePass) {
  struct Case {
    std::string name;
    std::string before;
    std::string after;  // empty: unchanged
  };
  // Only the first fence after the opening one closes the frontmatter; these later rule lines must
  // come through as body text.
  const std::string tricky_body = "\n# Day\n\n---\n\nMore after a rule.\n---\n";
  // The status plays no part in the decision: a note that is "done" but has a stale lock goes back
  // to pending too. A note without `rollup_status` is left alone however old its lock is, since
  // its frontmatter does not read.
  const Case cases[] = {
      {"locked 601 s ago", locked_note(kNow - 601), reset_note()},
      {"locked 600 s ago", locked_note(kNow - 600), ""},
      {"done, stale lock", locked_note(kNow - 601, "done"), reset_note()},
      {"lock in the future", locked_note(kNow + 60), reset_note()},
      {"rule lines in the body", locked_note(kNow - 700, "processing", tricky_body), reset_note(tricky_body)},
      {"blanks and CRLF on the fence", locked_note(kNow - 700, "processing", "  \r\nbody\r\n"),
       reset_note("  \r\nbody\r\n")},
      {"empty body", locked_note(kNow - 700, "processing", "\n"), reset_note("\n")},
      {"no lock", "---\ntype: daily-rollup\nrollup_status: processing\n---\nbody\n", ""},
      {"null lock", "---\ntype: daily-rollup\nrollup_status: processing\nlock: null\n---\nbody\n", ""},
      {"no status", "---\ntype: daily-rollup\nlock: " + lock_at(kNow - 9999) + "\n---\nbody\n", ""},
      {"no frontmatter", "# Just a note\n---\nlock: " + lock_at(kNow - 9999) + "\n", ""},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    // The note lies two folders below the one passed in, so the listing has to descend.
    const auto note = dir.path() / "days/2024/01/15.md";
    testing::write_file(note, c.before);
    SweepCounters counters;
    Published published;
    auto ok = reconcile_rollup_locks(dir.path() / "days", counters, published.sink(), kNow);
    ASSERT_TRUE(ok) << c.name << ": " << ok.error().to_string();
    const bool reset = !c.after.empty();
    EXPECT_EQ(testing::read_file(note), reset ? c.after : c.before) << c.name;
    // Every listed note counts as checked, even one without frontmatter.
    EXPECT_EQ(counters.checked, 1u) << c.name;
    EXPECT_EQ(counters.stale_found, reset ? 1u : 0u) << c.name;
    EXPECT_EQ(counters.reset, reset ? 1u : 0u) << c.name;
    const auto expected_events =
        reset ? std::vector<std::string>{"rollup-updated " + nlohmann::json(note.string()).dump()}
              : std::vector<std::string>{};
    EXPECT_EQ(published.events, expected_events) << c.name;
  }
}

TEST(ReconcileRollupLocksTest, LogLinesOfAResetAndOfNotesLeftAlone) {
  testing::TempDir dir;
  const auto stale = dir.path() / "a.md";
  const auto no_status = dir.path() / "b.md";
  const auto plain = dir.path() / "c.md";
  testing::write_file(stale, locked_note(kNow - 700));
  // The lock is old enough to be reset, but the missing status stops the note before its lock is
  // looked at.
  testing::write_file(no_status, "---\ntype: daily-rollup\nlock: " + lock_at(kNow - 9999) + "\n---\n");
  testing::write_file(plain, "no frontmatter\n");
  testing::LogLines lines("tavrin::workers::reconciler");
  SweepCounters counters;
  // An empty emit function is allowed: the reset still happens and nothing is published.
  ASSERT_TRUE(reconcile_rollup_locks(dir.path(), counters, {}, kNow));
  const auto logged = lines.lines();
  // Two lines come from a.md and one from b.md. A note without frontmatter is passed over
  // silently.
  ASSERT_EQ(logged.size(), 3u) << ::testing::PrintToString(logged);
  EXPECT_EQ(logged[0], "Found stale lock on rollup " + stale.string() + ": " + lock_at(kNow - 700) +
                           " (resetting to pending)");
  EXPECT_EQ(logged[1], "Reset stale lock on rollup " + stale.string());
  EXPECT_TRUE(logged[2].starts_with("Failed to parse rollup frontmatter " + no_status.string() + ": "))
      << logged[2];
  EXPECT_THAT(logged[2], HasSubstr("missing field `rollup_status`")) << logged[2];
  // In field order: 3 checked, 0 skipped, 1 stale lock found, 1 reset, and no changed recordings
  // or photos.
  EXPECT_EQ(counters, (SweepCounters{3, 0, 1, 1, 0, 0}));
}

// A rollup folder may not exist yet, so this has to be success and not a listing error that would
// end the sweep.
TEST(ReconcileRollupLocksTest, AMissingFolderChangesNothing) {
  testing::TempDir dir;
  SweepCounters counters;
  Published published;
  EXPECT_TRUE(reconcile_rollup_locks(dir.path() / "life/years", counters, published.sink(), kNow));
  EXPECT_EQ(counters, SweepCounters{});
  EXPECT_TRUE(published.events.empty());
}

TEST(ReconcileRollupLocksTest, ANoteTakenAfreshWhileItWasCheckedIsNotOverwritten) {
  testing::TempDir dir;
  const auto note = dir.path() / "15.md";
  testing::write_file(note, locked_note(kNow - 700));
  // The rollup processor takes the note again between the pass's read and its rewrite.
  const std::string taken = locked_note(kNow - 1);
  testing::LogLines lines("tavrin::workers::reconciler");  // lets the warning through to the observer
  // The pass logs this warning after its first read and before it reads the note again to compare.
  // Writing the file from the observer therefore lands exactly in that gap.
  const int id = log::add_observer([&](log::Level, std::string_view, std::string_view message) {
    if (message.starts_with("Found stale lock on rollup")) testing::write_file(note, taken);
  });
  SweepCounters counters;
  Published published;
  auto ok = reconcile_rollup_locks(dir.path(), counters, published.sink(), kNow);
  // Removed before the first assertion that can return, because the observer refers to local
  // variables of this test.
  log::remove_observer(id);
  ASSERT_TRUE(ok) << ok.error().to_string();
  EXPECT_EQ(testing::read_file(note), taken);
  // The old lock was judged stale, yet only a completed rewrite counts as a reset or publishes an
  // event.
  EXPECT_EQ(counters.reset, 0u);
  EXPECT_TRUE(published.events.empty());
}

}  // namespace
}  // namespace tavrin::workers::reconciler
