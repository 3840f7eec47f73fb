/*
 * Checks, on real files in temporary folders, how the made-up household gets into a vault.
 * SeedFixture lays out a cache root in the shape the seeding reads and points the home folder into
 * the temporary directory; the seeding tests then adjust files there, run seed_demo_household and
 * read the vault back. The remaining tests call the parts on their own: the tree copy, the month
 * names, the marker test and the two configurations. One of them runs both configuration writers
 * in turn, because the configuration written first has to stay.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "services/demo_dataset/demo_identity.h"
#include "services/demo_dataset/household_config.h"
#include "services/demo_dataset/household_seed.h"
#include "services/demo_dataset/month_names.h"
#include "services/demo_dataset/tree_copy.h"
#include "testing/files.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace tavrin::services::demo {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// The half second is there to be seen in the output: 500000000 nanoseconds show up as ".500" in
// the created_at values expected below.
constexpr timefmt::Instant kCreated{.seconds = 1767225600, .nanos = 500000000};  // 2026-01-01T00:00:00.5Z

// A cache root holding a small demo vault: two reports, rows, a phone folder, a read-me and the
// person's question cards.
struct SeedFixture {
  // Members are initialised in the order they are declared, so the directory must come before the
  // paths and variables built from it. It is also destroyed after them.
  testing::TempDir dir;
  fs::path root = dir / "cache";
  fs::path fixtures = root / "fixtures/quobel/demo-vault";
  fs::path vault = dir / "Quobel Demo";
  // The dataset files the cards under the person, while household_cards() looks for them under the
  // household: seeding moves them from one identity's folder to the other's.
  fs::path cards = fixtures / "Registry" / std::string(kDemoPersonId) / "questions";
  // The vault is the demo's own folder in this home, where a former version's marker carries over.
  testing::ScopedEnv home{"HOME", dir.path().string()};
  // Points the data folder into the temporary directory as well, so code that follows this
  // variable does not touch the real one.
  testing::ScopedEnv data{"XDG_DATA_HOME", (dir / "data").string()};

  SeedFixture() {
    write_file(fixtures / "Notes/money/reports/2024-12.md", "dec");
    write_file(fixtures / "Notes/money/reports/2025-01.md", "jan");
    // Shaped like a month but with month 13: it is expected among the reports, yet must not become
    // the latest month.
    write_file(fixtures / "Notes/money/reports/2025-13.md", "no month");
    write_file(fixtures / "Notes/money/rows/2024-12.md", "r");
    write_file(fixtures / "Notes/money/rows/2025-01.md", "r");
    write_file(fixtures / "Notes/money/rows/notes.txt", "r");
    write_file(fixtures / "Notes/money/phone/call.md", "p");
    write_file(fixtures / "Notes/money/ledger.md", "ledger");
    write_file(fixtures / "README.md", "made up\n");
    write_file(cards / "q-rent.md", "card");
    // The upper-case ending and the .txt file below are there to be passed over when cards are
    // collected.
    write_file(cards / "q-LOUD.MD", "upper");
    write_file(cards / "notes.txt", "not a card");
  }
  fs::path household_cards() const {
    return vault / "Registry" / std::string(kDemoHouseholdSlug) / "questions";
  }
};

// Starts from a vault that was seeded before, so the test covers both what a seeding writes and
// what it clears away.
TEST(DemoHouseholdSeed, SeedsBooksCardsMarkerAndConfiguration) {
  SeedFixture f;
  // This makes the money folder exist already. Without the marker written next, seeding would
  // refuse it, as the following test shows.
  write_file(f.vault / "Notes/money/stale.md", "gone after a re-seed");
  write_file(f.vault / ".quobel/demo-household", "marked earlier");  // by the provisioning before
  write_file(f.household_cards() / "q-old.md", "old");

  auto report = seed_demo_household(f.root, f.vault);
  ASSERT_TRUE(report) << report.error().to_string();
  // Reports are counted as files, so 2025-13.md makes three, while the latest month needs a real
  // month name and stays 2025-01. Rows are expected to be two because notes.txt is no month, and
  // of the three files beside the cards only q-rent.md has the exact ending.
  EXPECT_EQ(*report, (DemoSeedReport{.latest_month = "2025-01", .reports = 3, .rows = 2, .questions = 1}));

  EXPECT_EQ(read_file(f.vault / ".quobel/demo-household"),
            "This folder is Quobel's made-up demo household. None of it is real.\n");
  EXPECT_TRUE(vault_is_demo_household(f.vault));
  EXPECT_EQ(read_file(f.vault / "Notes/money/ledger.md"), "ledger");
  EXPECT_FALSE(fs::exists(f.vault / "Notes/money/stale.md"));
  // Seeding is selective: the phone folder lies beside the reports in the dataset but does not
  // belong in the vault.
  EXPECT_FALSE(fs::exists(f.vault / "Notes/money/phone"));
  EXPECT_EQ(read_file(f.vault / "README.md"), "made up\n");
  // The fixture has nothing for Media, so that folder shows that seeding makes the vault's top
  // folders itself.
  for (const char* dir : {"Registry", "Notes", "Media"}) EXPECT_TRUE(fs::is_directory(f.vault / dir)) << dir;
  EXPECT_TRUE(fs::exists(f.household_cards() / "q-rent.md"));
  EXPECT_FALSE(fs::exists(f.household_cards() / "q-LOUD.MD")) << "the extension test is exact";
  EXPECT_FALSE(fs::exists(f.household_cards() / "q-old.md"));

  auto config = nlohmann::json::parse(read_file(f.vault / ".quobel/config.json"));
  EXPECT_EQ(config["active_identity_id"], kDemoHouseholdSlug);
  EXPECT_EQ(config["tavrin_path"], f.vault.string());
  EXPECT_EQ(config["identities"][0]["display_name"], std::string(kDemoHouseholdName) + " (made up)");
}

// The refusal has to come before the first write; otherwise a user's vault would be left with a
// marker or cards of the demo.
TEST(DemoHouseholdSeed, RefusesAForeignMoneyFolderAndLeavesTheVaultAlone) {
  SeedFixture f;
  // A money folder with no marker beside it is what counts as somebody's own books.
  write_file(f.vault / "Notes/money/ledger.md", "the user's own books");
  auto report = seed_demo_household(f.root, f.vault);
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().to_string(),
            f.vault.string() +
                " already holds a money folder that is not the made-up household; it was left alone");
  EXPECT_EQ(read_file(f.vault / "Notes/money/ledger.md"), "the user's own books");
  EXPECT_FALSE(fs::exists(f.vault / ".quobel"));
  EXPECT_FALSE(fs::exists(f.vault / "Registry"));
}

TEST(DemoHouseholdSeed, NeedsReports) {
  SeedFixture f;
  // Removed and made again, so the reports folder is present but empty rather than missing.
  fs::remove_all(f.fixtures / "Notes/money/reports");
  fs::create_directories(f.fixtures / "Notes/money/reports");
  auto empty = seed_demo_household(f.root, f.vault);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().to_string(), "the household arrived without any reports");
  // A dataset without reports is turned down before the vault folder is made.
  EXPECT_FALSE(fs::exists(f.vault));

  // One file of any name satisfies the need for reports. With no month in that name the seeding
  // succeeds, but latest_month stays empty.
  write_file(f.fixtures / "Notes/money/reports/summary.txt", "no month in the name");
  auto one = seed_demo_household(f.root, f.vault);
  ASSERT_TRUE(one) << one.error().to_string();
  EXPECT_EQ(one->reports, 1u);
  EXPECT_FALSE(one->latest_month);
}

// Books and configuration are treated differently on a re-seed: the new report arrives and moves
// the latest month from 2025-01 to 2025-02, while the configuration file is kept byte for byte.
// The marker from the first run is what lets the second one past the refusal.
TEST(DemoHouseholdSeed, ASecondSeedKeepsAChangedConfiguration) {
  SeedFixture f;
  ASSERT_TRUE(seed_demo_household(f.root, f.vault));
  write_file(f.vault / ".quobel/config.json", "{\"changed\": true}");
  write_file(f.fixtures / "Notes/money/reports/2025-02.md", "feb");
  auto again = seed_demo_household(f.root, f.vault);
  ASSERT_TRUE(again) << again.error().to_string();
  EXPECT_EQ(again->latest_month, "2025-02");
  EXPECT_EQ(read_file(f.vault / ".quobel/config.json"), "{\"changed\": true}");
  EXPECT_EQ(read_file(f.vault / "Notes/money/reports/2025-02.md"), "feb");
}

TEST(DemoHouseholdSeed, LinksInTheDatasetAreNotFollowed) {
  SeedFixture f;
  write_file(f.dir / "outside/secret.txt", "private");
  // The links stand in each place seeding reads from: a folder and a file among the books, a card,
  // and the read-me below.
  fs::create_directory_symlink(f.dir / "outside", f.fixtures / "Notes/money/linked-folder");
  fs::create_symlink(f.dir / "outside/secret.txt", f.fixtures / "Notes/money/linked.md");
  fs::create_symlink(f.dir / "outside/secret.txt", f.cards / "q-linked.md");
  // The regular read-me has to go first, since a link cannot be created over an existing file.
  fs::remove(f.fixtures / "README.md");
  fs::create_symlink(f.dir / "outside/secret.txt", f.fixtures / "README.md");

  auto report = seed_demo_household(f.root, f.vault);
  ASSERT_TRUE(report) << report.error().to_string();
  // A linked card is left out of the count too, so only q-rent.md remains.
  EXPECT_EQ(report->questions, 1u);
  // symlink_status looks at the entry itself, so a link copied as a link would also fail the test,
  // even one whose target is gone.
  for (const fs::path& p : {f.vault / "Notes/money/linked-folder", f.vault / "Notes/money/linked.md",
                            f.household_cards() / "q-linked.md", f.vault / "README.md"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(p))) << p;
}

// The copy merges: files of the same name are overwritten and others in the target stay. Callers
// that want an exact replacement must clear the target first.
TEST(DemoHouseholdSeed, CopyTreeCopiesFilesAndFoldersAndKeepsTheTarget) {
  testing::TempDir dir;
  write_file(dir / "src/a.md", "a");
  write_file(dir / "src/sub/b.md", "b");
  write_file(dir / "dst/keep.md", "k");
  write_file(dir / "dst/a.md", "old");
  ASSERT_TRUE(copy_tree(dir / "src", dir / "dst"));
  EXPECT_EQ(read_file(dir / "dst/a.md"), "a");
  EXPECT_EQ(read_file(dir / "dst/sub/b.md"), "b");
  EXPECT_EQ(read_file(dir / "dst/keep.md"), "k");

  // The source may be a single file; the missing parent folders one/two are made on the way. A
  // source that does not exist is an error, not an empty copy.
  ASSERT_TRUE(copy_tree(dir / "src/a.md", dir / "one/two/a.md"));
  EXPECT_EQ(read_file(dir / "one/two/a.md"), "a");
  EXPECT_FALSE(copy_tree(dir / "missing", dir / "x"));
}

TEST(DemoHouseholdSeed, MonthNames) {
  struct Case {
    std::string_view name;
    bool month;
  };
  // The false cases fail on the month range (00 and 13), the length (six, eight and ten bytes) or
  // the separator. "2025-01.md" is among them because the caller has to take the ending off.
  const Case cases[] = {{"2025-01", true}, {"2024-12", true},  {"2025-00", false},  {"2025-13", false},
                        {"2025-1", false}, {"2025_01", false}, {"25-01-01", false}, {"2025-01.md", false}};
  for (const auto& c : cases) EXPECT_EQ(is_year_month_name(c.name), c.month) << c.name;

  // 2025-13.md and summary.md drop out, 2024-11 counts without an ending, and 2025-01 is the
  // greatest of the rest.
  const std::vector<std::string> names{"2024-12.md", "2025-01.md", "2025-13.md", "summary.md", "2024-11"};
  EXPECT_EQ(latest_year_month(names), "2025-01");
  EXPECT_FALSE(latest_year_month(std::vector<std::string>{"notes.md"}));
}

TEST(DemoHouseholdSeed, MonthEntriesCountEveryTrailingMdAway) {
  testing::TempDir dir;
  // 2024-04.md.md tells the two month readers apart: latest_year_month takes off one ending only
  // and would not accept this name.
  for (const char* name : {"2024-03.md", "2024-04.md.md", "2024-12", "2024-13.md", "2024-3.md", "notes.md"})
    write_file(dir / name, "x");
  EXPECT_EQ(count_month_entries(dir.path()), 3u);
  EXPECT_EQ(count_month_entries(dir / "missing"), 0u);
}

TEST(DemoHouseholdConfig, HouseholdConfigurationIsSortedPrettyJson) {
  const auto text = demo_household_config_json("/home/u/Quobel Demo", kCreated);
  const auto config = nlohmann::json::parse(text);
  // The JSON type keeps object keys sorted, so dumping the parsed text again gives the same bytes
  // only if the original was sorted and indented by two, with no newline at the end.
  EXPECT_EQ(config.dump(2), text) << "two-space indents, keys in sorted order";
  EXPECT_EQ(config["identities"], nlohmann::json::parse(R"J([{"created_at": "2026-01-01T00:00:00.500+00:00",
    "display_name": "The Hale household (made up)", "id": "hale-household", "is_default": true}])J"));
  EXPECT_EQ(config["onboarding_complete"], true);
  EXPECT_EQ(config["onboarding_step"], 0);
  EXPECT_EQ(config["selected_assets"], nlohmann::json::array());
  EXPECT_EQ(config["photos_permission_granted"], false);
  EXPECT_EQ(config["full_disk_access_granted"], false);
  EXPECT_EQ(config["tavrin_path"], "/home/u/Quobel Demo");
  EXPECT_EQ(config["features"].size(), 10u);
  // The household starts with every feature off; the person's configuration in the next test turns
  // four of the ten on.
  for (const auto& [key, on] : config["features"].items()) EXPECT_EQ(on, false) << key;
}

TEST(DemoHouseholdConfig, EnsureWritesThePersonConfigurationOnce) {
  testing::TempDir dir;
  const fs::path vault = dir / "vault";
  ASSERT_TRUE(ensure_demo_vault_config(vault, "/cache/DemoCache/x", kCreated));
  for (const char* d : {".quobel", "Registry", "Notes", "Media"})
    EXPECT_TRUE(fs::is_directory(vault / d)) << d;
  const auto text = read_file(vault / ".quobel/config.json");
  const auto config = nlohmann::json::parse(text);
  EXPECT_EQ(config.dump(2), text);
  EXPECT_EQ(config["active_identity_id"], kDemoPersonId);
  EXPECT_EQ(config["identities"][0]["display_name"], std::string(kDemoPersonName) + " (Demo)");
  EXPECT_EQ(config["identities"][0]["demo_dataset_root"], "/cache/DemoCache/x");
  // The one creation time passed in serves both created_at and last_seen, which keeps the expected
  // text fixed.
  EXPECT_EQ(config["cloud_sources"], nlohmann::json::parse(R"J([{"content_types": ["photos"],
    "created_at": "2026-01-01T00:00:00.500+00:00", "id": "icloud", "identity_id": "robin-hale",
    "known_tokens": [], "label": "iCloud (demo)", "last_seen": "2026-01-01T00:00:00.500+00:00",
    "provider": "icloud"}])J"));
  const auto& features = config["features"];
  for (const char* on : {"capture_photos", "transcribe_audio", "generate_rollups", "claude_code"})
    EXPECT_EQ(features[on], true) << on;
  for (const char* off : {"capture_voice_memos", "capture_videos", "capture_time_logs", "capture_breadcrumbs",
                          "caption_photos", "time_reporting"})
    EXPECT_EQ(features[off], false) << off;
  // Lists the whole folder, so a temporary file left behind by the write would show up here.
  std::vector<std::string> leftovers;
  for (const auto& e : fs::directory_iterator(vault / ".quobel"))
    leftovers.push_back(e.path().filename().string());
  EXPECT_EQ(leftovers, std::vector<std::string>{"config.json"});

  // A vault that has a configuration only gets its folders.
  testing::TempDir other;
  const fs::path configured = other / "vault";
  // An empty object is enough: the file's presence decides, not what it holds.
  write_file(configured / ".quobel/config.json", "{}");
  ASSERT_TRUE(ensure_demo_vault_config(configured, "/cache", kCreated));
  EXPECT_EQ(read_file(configured / ".quobel/config.json"), "{}");
  EXPECT_TRUE(fs::is_directory(configured / "Media"));
}

// Both writers use the same file. The household's must come first, and the later call must not
// turn the vault over to the person's identity.
TEST(DemoHouseholdConfig, TheSeededConfigurationStopsTheLaterPersonConfiguration) {
  SeedFixture f;
  ASSERT_TRUE(seed_demo_household(f.root, f.vault));
  const auto seeded = read_file(f.vault / ".quobel/config.json");
  ASSERT_TRUE(ensure_demo_vault_config(f.vault, f.root, kCreated));
  EXPECT_EQ(read_file(f.vault / ".quobel/config.json"), seeded);
}

TEST(DemoHouseholdSeed, DemoVaultFolderAndMarkerTest) {
  EXPECT_EQ(demo_vault_path("/home/u"), fs::path("/home/u/Quobel Demo"));
  testing::TempDir dir;
  EXPECT_FALSE(vault_is_demo_household(dir.path()));
  // This folder is not the demo's own folder in the home directory, unlike the fixture's vault,
  // where a marker with foreign text is accepted.
  write_file(dir / ".quobel/demo-household", "x");
  EXPECT_FALSE(vault_is_demo_household(dir.path())) << "a marker a round can write is not believed";
}

}  // namespace
}  // namespace tavrin::services::demo
