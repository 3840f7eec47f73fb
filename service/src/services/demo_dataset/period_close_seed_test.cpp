/*
 * Checks how bookkeeping periods and their question cards are carried from a dataset into a vault.
 * One test feeds hand-made entries to the naming step alone; the others write a small source tree,
 * and often an older vault, then seed and compare what is on disk. Between them they cover
 * replacing, pruning, the choice of the latest period, links, and inputs that must give nothing.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "services/demo_dataset/period_close_seed.h"
#include "testing/files.h"
#include "testing/temp_dir.h"

namespace tavrin::services::demo {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;
using PeriodNames = std::vector<std::string>;

// Only paths are set up, and no file is written, so a test can start with neither a source nor a
// vault. The directory comes first because the other members are built from it.
struct PeriodFixture {
  testing::TempDir dir;
  fs::path root = dir / "cache";
  fs::path source = root / "fixtures/kovrix/period-close/Notes/bookkeeping";
  fs::path cards = root / "fixtures/kovrix/period-close/Registry/robin/questions";
  fs::path vault = dir / "vault";
  fs::path target = vault / "Notes/bookkeeping";
};

TEST(PeriodCloseSeed, NamesYearsQuartersAndGroupedPeriods) {
  // "2025" is a period itself, so its months are not listed separately, while "acme" is not and
  // gives one name per child. The children are out of order on purpose, to show the sorting.
  const std::vector<PeriodEntry> entries{
      {.name = "2025", .is_folder = true, .children = {"2025-01", "2025-02"}},
      {.name = "2024-Q4", .is_folder = true, .children = {}},
      {.name = "acme", .is_folder = true, .children = {"2025-04", "2025-03"}},
      {.name = "books", .is_folder = true, .children = {"2025-01"}},
      {.name = "round.md", .is_folder = false, .children = {}},
  };
  EXPECT_EQ(period_entry_names(entries), (PeriodNames{"2024-Q4", "2025", "acme/2025-03", "acme/2025-04"}));
}

TEST(PeriodCloseSeed, CopiesPeriodsBooksAndRoundAndPrunesWhatLeft) {
  PeriodFixture f;
  write_file(f.source / "2025/2025-01/run.md", "jan");
  write_file(f.source / "2025/2025-02/run.md", "feb");
  write_file(f.source / "2024-Q4/run.md", "q4");
  write_file(f.source / "books/ledger.md", "fixture books");
  write_file(f.source / "round.md", "round");
  // Present in the vault but not in the dataset's 2024-Q4: it disappears because the period is
  // replaced rather than merged.
  write_file(f.target / "2024-Q4/only-in-vault.md", "replaced whole");
  write_file(f.target / "2023/run.md", "dropped from the fixtures");
  write_file(f.target / "books/mine.md", "books are replaced, never pruned");

  auto seed = seed_period_close(f.root, f.vault);
  ASSERT_TRUE(seed) << seed.error().to_string();
  ASSERT_TRUE(*seed);
  // The two months lie inside 2025 and are copied with it, so the count is two: 2024-Q4 and 2025.
  // Only 2023 is pruned; the books and the round file enter neither number.
  EXPECT_EQ(**seed, (PeriodCloseSeed{.latest_period = "2025", .copied = 2, .pruned = 1}));
  EXPECT_EQ(read_file(f.target / "2025/2025-02/run.md"), "feb");
  EXPECT_EQ(read_file(f.target / "2024-Q4/run.md"), "q4");
  EXPECT_FALSE(fs::exists(f.target / "2024-Q4/only-in-vault.md"));
  EXPECT_FALSE(fs::exists(f.target / "2023"));
  EXPECT_EQ(read_file(f.target / "books/ledger.md"), "fixture books");
  EXPECT_TRUE(fs::is_directory(f.target / "books"));
  EXPECT_EQ(read_file(f.target / "round.md"), "round");
}

TEST(PeriodCloseSeed, GroupedPeriodsAndLatestByLastSegment) {
  PeriodFixture f;
  write_file(f.source / "acme/2025-03/run.md", "m");
  write_file(f.source / "acme/2025-04/run.md", "a");
  write_file(f.source / "2024-Q4/run.md", "q");
  auto seed = seed_period_close(f.root, f.vault);
  ASSERT_TRUE(seed && *seed);
  // The last segments compared are 2024-Q4, 2025-03 and 2025-04; the result keeps the group in
  // front of the winner.
  EXPECT_EQ((*seed)->latest_period, "acme/2025-04");
  EXPECT_EQ((*seed)->copied, 3u);
  EXPECT_EQ(read_file(f.target / "acme/2025-04/run.md"), "a");
}

TEST(PeriodCloseSeed, NoFixturesLeaveTheVaultAlone) {
  PeriodFixture f;
  auto none = seed_period_close(f.root, f.vault);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  // The source is looked for before the target folder is made, so a missing dataset does not even
  // create the vault.
  EXPECT_FALSE(fs::exists(f.vault));

  // A round file is no period, so the result is again none, and the file is not copied.
  write_file(f.source / "round.md", "only a round file");
  auto empty = seed_period_close(f.root, f.vault);
  ASSERT_TRUE(empty);
  EXPECT_FALSE(*empty);
}

TEST(PeriodCloseSeed, LinkedPeriodContentsAreNotCopied) {
  PeriodFixture f;
  write_file(f.dir / "outside/secret.md", "private");
  write_file(f.source / "2025-01/run.md", "jan");
  // The link sits inside a regular period: it is left out while its neighbour is copied and the
  // seeding as a whole succeeds.
  fs::create_symlink(f.dir / "outside/secret.md", f.source / "2025-01/leak.md");
  auto seed = seed_period_close(f.root, f.vault);
  ASSERT_TRUE(seed && *seed);
  EXPECT_EQ(read_file(f.target / "2025-01/run.md"), "jan");
  // Looks at the entry itself, so a copied link would be found even if it led nowhere.
  EXPECT_FALSE(fs::exists(fs::symlink_status(f.target / "2025-01/leak.md")));
}

TEST(PeriodCloseSeed, QuestionCardsReplaceTheUsersQCards) {
  PeriodFixture f;
  write_file(f.cards / "q-close-2025.md", "new card");
  write_file(f.cards / "q-upper.MD", "not a card");
  const fs::path target = f.vault / "Registry/household/questions";
  // Any file named like a card is removed, whoever wrote it. The two after it stay because each
  // misses one half of the pattern, the "q-" or the ".md".
  write_file(target / "q-users-own.md", "removed");
  write_file(target / "notes.md", "stays");
  write_file(target / "q-draft.txt", "stays");

  EXPECT_EQ(seed_period_close_questions(f.root, f.vault, "robin", "household"), 1u);
  EXPECT_EQ(read_file(target / "q-close-2025.md"), "new card");
  EXPECT_FALSE(fs::exists(target / "q-users-own.md"));
  EXPECT_FALSE(fs::exists(target / "q-upper.MD"));
  EXPECT_EQ(read_file(target / "notes.md"), "stays");
  EXPECT_EQ(read_file(target / "q-draft.txt"), "stays");

  struct Case {
    std::string_view person;
    std::string_view identity;
  };
  // The first three use a person whose cards exist, so it is the identity that yields 0. "nobody"
  // has no cards folder, and the last person is refused for not being a plain folder name.
  const Case refused[] = {{"robin", "  "},
                          {"robin", ".."},
                          {"robin", "a/b"},
                          {"nobody", "household"},
                          {"../period-close/Registry/robin", "household"}};
  for (const auto& c : refused)
    EXPECT_EQ(seed_period_close_questions(f.root, f.vault, c.person, c.identity), 0u) << c.identity;
  // A refused identity must not leave folders behind: "a/b" is turned down before its target is
  // made.
  EXPECT_FALSE(fs::exists(f.vault / "Registry/a"));
}

}  // namespace
}  // namespace tavrin::services::demo
