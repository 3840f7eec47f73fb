/*
 * Runs whole sweeps over temporary folders and checks the counters, the events, the log lines and
 * the note files left behind. Each sweep gets a fixed time, so the age of a lock is plain
 * arithmetic. The inputs steer what a sweep walks: `load_config` or `notes_dir` gives the rollup
 * folders, and `photo_access` decides whether the photo folders are entered. The asset check is a
 * recording lambda, which shows the notes that were handed over and the context they came with.
 * The last test covers the parsing of the interval setting alone.
 */
#include "workers/reconciler/reconciler_loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "testing/files.h"
#include "testing/log_lines.h"
#include "testing/temp_dir.h"

using ::testing::HasSubstr;

namespace tavrin::workers::reconciler {
namespace {

constexpr std::int64_t kSweepNow = 1'700'000'000;
using integrations::photos::PhotoLibraryAccess;

TEST(ReconcileSweepTest, ASweepPutsANoteLocked700SecondsAgoBackToPending) {
  testing::TempDir dir;
  const auto notes = dir.path() / "Notes";
  const auto stale = notes / "life/days/2024/01/15.md";
  const auto fresh = notes / "life/weeks/2024/W03.md";
  const auto broken = notes / "life/months/2024/01.md";
  // Only the third field of `lock` is judged, so `lock_acquired_at: x` does no harm. With 700
  // seconds the lock reads "h:7:1699999300", 100 seconds past the limit of 600.
  auto locked = [](std::int64_t at) {
    return "---\ntype: daily-rollup\ndate: 2024-01-15\nperiod: day\nrollup_status: "
           "processing\nrollup_version: v\n"
           "lock: h:7:" +
           std::to_string(at) + "\nlock_acquired_at: x\ncreated_at: x\ntags:\n- mine\n---\n\n# Body\n";
  };
  testing::write_file(stale, locked(kSweepNow - 700));
  testing::write_file(fresh, locked(kSweepNow - 100));
  // Frontmatter that does not read must neither end the sweep nor hide the note from `checked`,
  // which is counted before the file is opened.
  testing::write_file(broken, "---\n: [\n---\n");
  std::vector<std::string> events;
  SweepInputs inputs;
  inputs.registry_dir = dir.path() / "Registry";
  inputs.notes_dir = notes;
  inputs.emit = [&](std::string_view name, const nlohmann::json& payload) {
    events.push_back(std::string(name) + " " + payload.dump());
  };
  auto counters = reconcile_sweep(inputs, true, kSweepNow);
  ASSERT_TRUE(counters) << counters.error().to_string();
  EXPECT_EQ(counters->checked, 3u);
  EXPECT_EQ(counters->stale_found, 1u);
  EXPECT_EQ(counters->reset, 1u);
  // The payload is the path as a JSON string, so its dump carries quotes.
  EXPECT_EQ(events, std::vector<std::string>{"rollup-updated " + nlohmann::json(stale.string()).dump()});
  // The four keys the reconciler acts on move to the front, `lock_acquired_at` is dropped, and the
  // remaining keys follow in their old order.
  EXPECT_EQ(testing::read_file(stale),
            "---\ntype: daily-rollup\nrollup_status: pending\nlock: null\ndate: 2024-01-15\nperiod: day\n"
            "rollup_version: v\ncreated_at: x\ntags:\n- mine\n---\n\n# Body\n");
  EXPECT_EQ(testing::read_file(fresh), locked(kSweepNow - 100));
}

TEST(ReconcileSweepTest, EveryVoiceFolderAndThePhotoFoldersOnlyWithAccess) {
  testing::TempDir dir;
  const auto registry = dir.path() / "Registry";
  for (const char* note : {"ana/local/mac/voice/2024/a.md", "ana/cloud/icloud/voice/2024/06/b.md",
                           "ana/local/mac/photos/2024/c.md"})
    testing::write_file(registry / note, "---\nstatus: done\n---\n");
  struct Case {
    PhotoLibraryAccess::Kind access;
    std::vector<std::string> checked;
  };
  const Case cases[] = {
      {PhotoLibraryAccess::Kind::authorized,
       {"ana/cloud/icloud/voice/2024/06/b.md", "ana/local/mac/photos/2024/c.md",
        "ana/local/mac/voice/2024/a.md"}},
      {PhotoLibraryAccess::Kind::not_authorized,
       {"ana/cloud/icloud/voice/2024/06/b.md", "ana/local/mac/voice/2024/a.md"}},
      {PhotoLibraryAccess::Kind::check_failed,
       {"ana/cloud/icloud/voice/2024/06/b.md", "ana/local/mac/voice/2024/a.md"}},
  };
  for (const auto& c : cases) {
    testing::LogLines lines("tavrin::workers::reconciler", log::Level::debug);
    std::vector<std::string> checked;
    SweepInputs inputs;
    inputs.registry_dir = registry;
    inputs.notes_dir = dir.path() / "Notes";
    inputs.photo_access = [&] { return PhotoLibraryAccess{c.access, {}}; };
    // Returning success matters here, since an error from the check would end the sweep before the
    // other notes are reached.
    inputs.asset_check = [&](const std::filesystem::path& note, SweepContext& context) -> Result<> {
      checked.push_back(std::filesystem::relative(note, registry).string());
      // Voice notes get the recordings folder; photo notes the access they were walked with.
      EXPECT_EQ(context.photo_access.has_value(), note.string().find("/photos/") != std::string::npos);
      return {};
    };
    auto counters = reconcile_sweep(inputs, false, kSweepNow);
    ASSERT_TRUE(counters) << counters.error().to_string();
    // The order of the walk is not part of the expectation; sorting matches it to the lists above,
    // which are in alphabetical order.
    std::sort(checked.begin(), checked.end());
    EXPECT_EQ(checked, c.checked);
    // The Notes folder is never created in this test, so rollup notes add nothing to the count.
    EXPECT_EQ(counters->checked, c.checked.size());
    EXPECT_EQ(lines.has("Skipping photo reconciliation: Photos permission not granted"),
              c.access != PhotoLibraryAccess::Kind::authorized);
  }
}

TEST(ReconcileSweepTest, TheRollupFoldersComeFromTheConfigurationReadAtTheSweep) {
  testing::TempDir dir;
  const auto vault = dir.path() / "vault";
  const auto note = vault / "Notes/life/years/2024.md";
  testing::write_file(note, "---\ntype: yearly-rollup\nrollup_status: processing\nlock: a:b:1\n---\n");
  SweepInputs inputs;
  inputs.registry_dir = dir.path() / "Registry";
  // This folder does not exist; a reset can only come from the Notes folder below the configured
  // path.
  inputs.notes_dir = dir.path() / "elsewhere";
  int loads = 0;
  inputs.load_config = [&]() -> Result<models::AppConfig> {
    // One sweep loads the configuration twice. The first failure costs only a warning about source
    // checks, while the second load supplies the rollup folders.
    if (++loads == 1) return fail("config.json is not readable");
    models::AppConfig config;
    config.tavrin_path = vault.string();
    return config;
  };
  testing::LogLines warnings("tavrin::workers::reconciler", log::Level::warn);
  auto counters = reconcile_sweep(inputs, true, kSweepNow);
  ASSERT_TRUE(counters) << counters.error().to_string();
  EXPECT_EQ(loads, 2);
  EXPECT_TRUE(warnings.has("Failed to load config for source hash checking: config.json is not readable"));
  EXPECT_EQ(counters->reset, 1u);
  EXPECT_THAT(testing::read_file(note), HasSubstr("rollup_status: pending"));

  // A configuration that does not load the second time skips the rollup folders.
  loads = 1;
  inputs.load_config = [&]() -> Result<models::AppConfig> {
    if (++loads == 2) return models::AppConfig{};
    return fail("gone");
  };
  // The sweep before has set the note to pending, so the stale lock is put back; otherwise a visit
  // to the folder would find nothing to reset.
  testing::write_file(note, "---\ntype: yearly-rollup\nrollup_status: processing\nlock: a:b:1\n---\n");
  counters = reconcile_sweep(inputs, true, kSweepNow);
  ASSERT_TRUE(counters);
  // Even `checked` stays at zero, which shows that the note was not visited at all.
  EXPECT_EQ(*counters, SweepCounters{});
}

TEST(ReconcilerIntervalTest, OnlyAWholeNumberUpToTheUsualIntervalShortensIt) {
  // Values out of range fall back to 300 and are not clamped: "0" gives 300, not 1. Blanks, signs
  // and units spoil the whole setting.
  const std::pair<const char*, int> cases[] = {{nullptr, 300}, {"", 300},    {"2", 2},
                                               {"300", 300},   {"301", 300}, {"0", 300},
                                               {"-5", 300},    {"2s", 300},  {" 2", 300}};
  for (const auto& [setting, seconds] : cases)
    EXPECT_EQ(reconciler_interval(setting).count(), seconds) << (setting ? setting : "unset");
}

}  // namespace
}  // namespace tavrin::workers::reconciler
