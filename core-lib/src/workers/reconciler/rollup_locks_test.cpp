/*
 * Checks the staleness rule on single lock strings, then runs a whole sweep over real files in a
 * temporary folder. Both tests pass a fixed time, so ages are exact and do not depend on the
 * clock.
 */
#include "workers/reconciler/rollup_locks.h"

#include <gtest/gtest.h>

#include <vector>

#include "testing/files.h"
#include "testing/temp_dir.h"
#include "workers/reconciler/reconciler_loop.h"

namespace tavrin::workers::reconciler {
namespace {

constexpr std::int64_t kNow = 1'700'000'000;

TEST(IsLockStaleTest, Cases) {
  struct Case {
    std::string lock;
    bool stale;
  };
  // The first two cases pin the limit from both sides: an age of 600 seconds is fresh, 601 is
  // stale. The third shows that an empty host is accepted.
  const Case cases[] = {
      {"host:1:" + std::to_string(kNow - 600), false},
      {"host:1:" + std::to_string(kNow - 601), true},
      {":1:" + std::to_string(kNow), false},
      {"host:1:" + std::to_string(kNow + 5), true},  // in the future
      {"host:1", true},
      {"a:b:c:" + std::to_string(kNow), true},
      {"host:1:soon", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_lock_stale(c.lock, 600, kNow), c.stale) << c.lock;
}

TEST(ReconcileRollupsTest, ASweepPutsANoteLocked700SecondsAgoBackToPending) {
  testing::TempDir dir;
  const auto notes = dir.path() / "Notes";
  const auto stale = notes / "life/days/2024/01/15.md";
  const auto fresh = notes / "life/weeks/2024/W03.md";
  const auto broken = notes / "life/months/2024/01.md";
  auto locked = [](std::int64_t at) {
    return "---\ntype: daily-rollup\ndate: 2024-01-15\nperiod: day\nrollup_status: processing\nrollup_version: v\n"
           "lock: h:7:" + std::to_string(at) + "\nlock_acquired_at: x\ncreated_at: x\ntags:\n- mine\n---\n\n# Body\n";
  };
  testing::write_file(stale, locked(kNow - 700));
  testing::write_file(fresh, locked(kNow - 100));
  // The unclosed bracket makes the frontmatter unreadable. The note still counts as checked,
  // because that counter goes up before the file is read.
  testing::write_file(broken, "---\n: [\n---\n");
  std::vector<std::string> events;
  SweepInputs inputs{dir.path() / "Registry", notes, [&](const std::string& p) { events.push_back(p); }, {}};
  auto stats = reconcile_sweep(inputs, true, kNow);
  ASSERT_TRUE(stats) << stats.error().to_string();
  EXPECT_EQ(stats->checked, 3u);
  EXPECT_EQ(stats->stale_found, 1u);
  EXPECT_EQ(stats->reset, 1u);
  EXPECT_EQ(events, std::vector<std::string>{stale.string()});
  // The rewrite moves rollup_status and lock up behind type and drops lock_acquired_at; the
  // remaining keys, the user's tags and the body keep their order and text.
  EXPECT_EQ(testing::read_file(stale),
            "---\ntype: daily-rollup\nrollup_status: pending\nlock: null\ndate: 2024-01-15\nperiod: day\n"
            "rollup_version: v\ncreated_at: x\ntags:\n- mine\n---\n\n# Body\n");
  // A lock 100 seconds old is within the limit, so the file must stay byte for byte the same.
  EXPECT_EQ(testing::read_file(fresh), locked(kNow - 100));
}

}  // namespace
}  // namespace tavrin::workers::reconciler
