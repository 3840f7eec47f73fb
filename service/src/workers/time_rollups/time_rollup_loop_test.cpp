/*
 * Checks the file scan on a temporary folder, then makes five passes over one state with a fake
 * run, to show when a pass runs, stays idle, retries, publishes and logs.
 */
#include "workers/time_rollups/time_rollup_loop.h"

#include <gtest/gtest.h>

#include "testing/files.h"
#include "testing/log_lines.h"
#include "testing/temp_dir.h"

namespace tavrin::workers::time_rollups {
namespace {

TEST(TimeRollupLoopTest, InputsSkipDataFoldersAndRunsFollowChanges) {
  testing::TempDir dir;
  const auto parsed = dir.path() / "parsed-time-logs";
  testing::write_file(parsed / "b/data.json", "{}");
  testing::write_file(parsed / "a/x/data.json", "{ }");
  // Not listed, because the walk does not enter a folder named "data".
  testing::write_file(parsed / "c/data/data.json", "{}");
  testing::write_file(parsed / "c/other.json", "{}");
  auto inputs = collect_time_log_inputs(parsed);
  ASSERT_EQ(inputs.size(), 2u);
  EXPECT_EQ(inputs[0].path, "a/x/data.json");
  EXPECT_EQ(inputs[0].size, 3u);
  EXPECT_EQ(inputs[1].path, "b/data.json");
  EXPECT_GT(inputs[1].modified, 0u);

  testing::LogLines log("tavrin::workers::time_rollup_processor");
  TimeRollupLoopState state;
  int runs = 0;
  RollupCounts next{0, 4};
  std::vector<std::uint64_t> published;
  const RunRollupsFn run = [&](const std::filesystem::path&) -> Result<RollupCounts> {
    ++runs;
    // A written count of 99 makes the fake run fail.
    if (next.written == 99) return fail("disk full");
    return next;
  };
  const RollupsWrittenFn written = [&](std::uint64_t n) { published.push_back(n); };
  time_rollup_pass(dir.path(), state, run, written);  // first pass: always runs
  time_rollup_pass(dir.path(), state, run, written);  // unchanged: idle
  time_rollup_pass(dir.path(), state, run, written);  // idle line throttled
  EXPECT_EQ(runs, 1);
  // Grows the file from 2 to 7 bytes, so the change shows even if the modification time has not
  // moved on.
  testing::write_file(parsed / "b/data.json", "{\"x\":1}");
  next = {99, 0};
  time_rollup_pass(dir.path(), state, run, written);  // fails: tried again next time
  next = {2, 3};
  // No file changed since the failed pass; this one runs because the failure did not update the
  // kept list.
  time_rollup_pass(dir.path(), state, run, written);
  EXPECT_EQ(runs, 3);
  // Neither the first run, which wrote nothing, nor the failed one publishes.
  EXPECT_EQ(published, std::vector<std::uint64_t>{2});
  // Five passes give four lines: the third has the same idle text within ten minutes and stays
  // silent.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "Time Rollup Processor: 4 rollup files verified, all current",
                             "Time Rollup Processor: unchanged (2 time logs) — nothing to regenerate",
                             "Time Rollup Processor error: disk full",
                             "Time Rollup Processor: wrote 2 of 5 rollup files (3 unchanged)",
                         }));
}

}  // namespace
}  // namespace tavrin::workers::time_rollups
