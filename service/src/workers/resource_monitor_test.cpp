/*
 * Checks the log file's exact text, its rotation and header rules, the timestamp format, and the
 * decisions of a single monitor round. The log tests call append_resource_log on files in
 * temporary folders. The round tests share a fixture that supplies a hand-moved clock and gathers
 * the monitor's log lines, so time limits are tested without waiting. The endless loop in
 * run_resource_monitor is not started here.
 */
#include "workers/resource_monitor.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>

#include "testing/files.h"
#include "testing/log_lines.h"
#include "testing/temp_dir.h"

namespace tavrin::workers {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A footprint of 350 gives an RSS of 310. At 40 or below the RSS equals the footprint, so the
// unsigned subtraction cannot wrap. The CPU total is 42 in every sample.
ResourceSample resource_sample(std::string name, std::uint32_t pid, std::uint64_t footprint,
                               double cpu = 1.5) {
  return ResourceSample{std::move(name), pid, footprint > 40 ? footprint - 40 : footprint,
                        footprint,       cpu, 42};
}

TEST(ResourceLog, FirstRoundCreatesTheFolderAndWritesTheHeaderThenOneLinePerSample) {
  testing::TempDir dir;
  const fs::path log = dir / "Logs/deeper/resources.log";
  // Two missing folder levels have to be created on the way, and 12.36 is rounded to 12.4.
  ASSERT_TRUE(append_resource_log(
      log, "2025-03-01T08:00:00Z",
      {resource_sample("daemon", 4242, 350), resource_sample("ollama", 77, 900, 12.36)}, 512));
  // The file now has content and there is no swap reading, so this round adds a single line and no
  // second header.
  ASSERT_TRUE(append_resource_log(log, "2025-03-01T08:01:00Z", {resource_sample("daemon", 4242, 351, 0.0)},
                                  std::nullopt));
  EXPECT_EQ(testing::read_file(log),
            "ts,proc,pid,rss_mb,footprint_mb,cpu_pct,cpu_secs\n"
            "2025-03-01T08:00:00Z,daemon,4242,310,350,1.5,42\n"
            "2025-03-01T08:00:00Z,ollama,77,860,900,12.4,42\n"
            "2025-03-01T08:00:00Z,swap,,512,,,\n"
            "2025-03-01T08:01:00Z,daemon,4242,311,351,0.0,42\n");
}

TEST(ResourceLog, RotatesOnlyAFileLargerThanEightMebibytes) {
  struct Case {
    std::uintmax_t size;
    bool rotated;
  };
  // 8,388,608 is 8 × 1024 × 1024, the limit itself; the second case lies one byte above it.
  for (const Case c : {Case{8'388'608, false}, Case{8'388'609, true}}) {
    testing::TempDir dir;
    const fs::path log = dir / "resources.log";
    // This earlier rotated file must be replaced by a rotation and left alone without one.
    testing::write_file(dir / "resources.log.old", "older\n");
    testing::write_file(log, std::string(c.size, 'x'));
    ASSERT_TRUE(append_resource_log(log, "T", {resource_sample("daemon", 1, 100)}, std::nullopt));
    const std::string line = "T,daemon,1,60,100,1.5,42\n";
    if (c.rotated) {
      EXPECT_EQ(testing::read_file(log), std::string(kResourceLogHeader) + "\n" + line) << c.size;
      EXPECT_EQ(fs::file_size(dir / "resources.log.old"), c.size);
    } else {
      // A file that is not empty gets the sample line alone, whatever it holds.
      EXPECT_EQ(fs::file_size(log), c.size + line.size()) << c.size;
      EXPECT_EQ(testing::read_file(dir / "resources.log.old"), "older\n");
    }
  }
}

TEST(ResourceLog, AnEmptyFileGetsTheHeader) {
  testing::TempDir dir;
  testing::write_file(dir / "resources.log", "");
  // The 0 is a swap reading of zero, not a missing one, so it still gets its line.
  ASSERT_TRUE(append_resource_log(dir / "resources.log", "T", {}, 0));
  EXPECT_EQ(testing::read_file(dir / "resources.log"), std::string(kResourceLogHeader) + "\nT,swap,,0,,,\n");
}

TEST(UtcTimestampText, WritesUtcAndClampsTimesBefore1970) {
  using std::chrono::system_clock;
  EXPECT_EQ(utc_timestamp_text(system_clock::time_point(-1s)), "1970-01-01T00:00:00Z");
  EXPECT_EQ(utc_timestamp_text(system_clock::time_point(1'740'816'005s)), "2025-03-01T08:00:05Z");
  // 2000 is divisible by 400 and therefore has a 29 February.
  EXPECT_EQ(utc_timestamp_text(system_clock::time_point(951'782'400s)), "2000-02-29T00:00:00Z");
}

// Sets just log_path, self_pid and now, because resource_monitor_round uses no other part of the
// setup. Time stands still at clock_ until a test moves it. GoogleTest builds a new fixture for
// each test, so last_collect_ starts out empty.
class ResourceRoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setup_.log_path = dir_ / "resources.log";
    setup_.self_pid = 4242;
    setup_.now = [this] { return clock_; };
  }
  testing::TempDir dir_;
  ResourceMonitorSetup setup_;
  std::chrono::steady_clock::time_point clock_{};
  std::optional<std::chrono::steady_clock::time_point> last_collect_;
  testing::LogLines log_{"tavrin::workers::resource_monitor", log::Level::debug};
};

TEST_F(ResourceRoundTest, WarnsAboveEachThreshold) {
  struct Case {
    const char* name;
    std::uint64_t footprint;
    bool warns;
  };
  // A footprint equal to the limit does not warn. "daemon" has a lower limit of its own, and other
  // names fall under the child limit.
  const Case cases[] = {{"daemon", 8000, false},
                        {"daemon", 8001, true},
                        {"ollama", 15000, false},
                        {"ollama", 15001, true},
                        {"mcp-server", 15001, true}};
  for (const auto& c : cases) {
    // Pid 7 is not self_pid, so none of these cases can collect, however large the footprint.
    resource_monitor_round(setup_, "T", {resource_sample(c.name, 7, c.footprint)}, std::nullopt,
                           last_collect_);
    auto lines = log_.take();
    const std::string warning = fmt::format(
        "resource_monitor: {} (pid 7) footprint {} MB (RSS {} MB) exceeds threshold — possible leak/runaway",
        c.name, c.footprint, c.footprint - 40);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), warning), c.warns ? 1 : 0)
        << c.name << " " << c.footprint;
  }
}

TEST_F(ResourceRoundTest, CollectsAtTheFirstLargeRoundThenAtMostEveryFiveMinutes) {
  const std::vector<ResourceSample> large{resource_sample("daemon", 4242, 3000)};
  const std::string purge =
      "resource_monitor: daemon footprint 3000 MB exceeds purge threshold (2500 MB) — forcing mimalloc "
      "collect";
  struct Step {
    std::chrono::seconds at;
    bool collects;
  };
  // After the collection at 0 s, 299 s is one second too early and 300 s is enough. That moves the
  // base, so 360 s is just 60 s after the last collection and gives none.
  for (const Step s :
       {Step{0s, true}, Step{60s, false}, Step{299s, false}, Step{300s, true}, Step{360s, false}}) {
    clock_ = std::chrono::steady_clock::time_point(s.at);
    EXPECT_EQ(resource_monitor_round(setup_, "T", large, std::nullopt, last_collect_), s.collects)
        << s.at.count();
    auto lines = log_.take();
    // The text is the same in each step, so these counts rely on take() returning only the lines
    // logged since the previous call.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), purge), s.collects ? 1 : 0) << s.at.count();
  }
  // At or below the threshold, and another process that is large, never collect.
  clock_ += 1h;
  // The clock now stands more than an hour after the last collection, so the minimum gap cannot be
  // what holds it back.
  EXPECT_FALSE(resource_monitor_round(setup_, "T", {resource_sample("daemon", 4242, 2500)}, std::nullopt,
                                      last_collect_));
  EXPECT_FALSE(resource_monitor_round(setup_, "T", {resource_sample("ollama", 99, 9000)}, std::nullopt,
                                      last_collect_));
}

TEST_F(ResourceRoundTest, AWriteFailureIsLoggedAndTheRoundGoesOn) {
  // A plain file in the folder's place makes both the folder creation and the open fail; the
  // open's error is the one reported.
  testing::write_file(dir_ / "blocker", "a file where the folder should be");
  setup_.log_path = dir_ / "blocker/resources.log";
  const auto ts = "T";
  resource_monitor_round(setup_, ts, {resource_sample("daemon", 4242, 100)}, std::nullopt, last_collect_);
  auto lines = log_.take();
  // 100 MB is below the warning and collection limits, so the write failure is the only line
  // logged.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("resource_monitor: failed to write " + setup_.log_path.string() +
                                   ": Not a directory"))
      << lines[0];
}

}  // namespace
}  // namespace tavrin::workers
