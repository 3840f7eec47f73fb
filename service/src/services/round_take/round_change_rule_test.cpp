#include "services/round_take/round_change_rule.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "services/vault/vault_test_support.h"

namespace tavrin::services::vault {
namespace {

using namespace testing;

TEST(RoundChangeRule, SaysWhatARoundMayChange) {
  const RoundChangeRule rule{{"Journal", "Notes/private", "Registry/bob", "Caf\u00e9", "Ne\u0301gocios"},
                             "Registry"};
  struct Case {
    std::string_view path;
    bool may_change;
    bool holds_unchangeable;
  };
  const Case cases[] = {
      {"Notes/march.md", true, false},
      {"Notes", false, true},  // on the way to a closed folder: stays a folder
      {"Notes/private", false, false},
      {"Notes/private/x.md", false, false},
      {"notes/PRIVATE/x.md", false, false},    // as a folding file system reads it
      {"Notes\\private\\x.md", false, false},  // as NTFS reads it
      {"Notes/privateer.md", true, false},
      // Names compared in one normal form, as APFS and HFS+ compare them.
      {"Cafe\u0301/x.md", false, false},
      {"CAF\u00c9/x.md", false, false},
      {"Cafe/x.md", true, false},
      {"N\u00e9gocios/x.md", false, false},
      {"NOTES/PR\u0131VATE/x.md", false, false},  // as NTFS reads it
      {"Journal", false, false},
      {"Journal/not-made-yet/x.md", false, false},
      {"Journalist.md", true, false},
      {"Registry", false, true},
      {"Registry/alice", true, true},  // an identity's place: a folder there holds its cards
      {"Registry/README.md", true, true},
      {"Registry/alice/notes.md", true, false},
      {"Registry/alice/questions", false, false},
      {"Registry/alice/questions/card.md", false, false},
      {"Registry/alice/Questions/card.md", false, false},
      {"Registry/new-identity/questions/card.md", false, false},
      {"Registry/bob/anything.md", false, false},
      {"Notes/.obsidian/w.json", false, false},
      {"Notes/CLAUDE.md", false, false},
      {"AGENTS.md", false, false},
      {".gitignore", false, false},
      {"Notes/OBSIDI~1/w.json", false, false},
      {"", false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rule.may_change(c.path), c.may_change) << c.path;
    EXPECT_EQ(rule.may_hold_unchangeable(c.path), c.holds_unchangeable) << c.path;
    EXPECT_EQ(rule.why_refused(c.path).empty(), c.may_change) << c.path;
  }
  EXPECT_EQ(rule.why_refused("Journal/x.md"), "a closed folder");
  EXPECT_EQ(rule.why_refused("Registry/alice/questions/card.md"), "a cards' folder");
}

TEST(RoundChangeRule, IsMadeFromTheClosedListAndTheRegistry) {
  TempDir tmp;
  const fs::path vault = tmp / "vault";
  fs::create_directories(vault / "Notes");
  fs::create_symlink(vault, tmp / "link");
  // Closed folders named under the vault's link or its own path, made or not; those outside it
  // and the vault itself are no part of its rule.
  const RoundChangeRule rule = round_change_rule(
      tmp / "link", {vault / "Journal", tmp / "link/Notes/private/", tmp / "elsewhere", vault},
      vault / "Data/Registry");
  EXPECT_EQ(rule.closed, (std::vector<std::string>{"Journal", "Notes/private"}));
  EXPECT_EQ(rule.registry, "Data/Registry");
  EXPECT_FALSE(rule.may_change("Data/Registry/ana/questions/q.md"));
  // A Registry outside the vault: the cards' folders the sandbox binds are the vault's own.
  EXPECT_EQ(round_change_rule(vault, {}, tmp / "outside").registry, "Registry");
}

// Closed wins: a cards' folder in or at a closed folder is never bound back into sight, nor made.
TEST(RoundChangeRule, BindsNoCardsFolderOfAClosedIdentity) {
  TempDir tmp;
  const fs::path vault = tmp / "vault";
  for (const char* identity : {"ana", "bob", "cleo"}) fs::create_directories(vault / "Registry" / identity);
  fs::create_directories(vault / "Registry/cleo/questions");
  fs::create_symlink(tmp.path(), vault / "Registry/linked");
  const RoundChangeRule rule{{"Registry/bob", "Registry/cleo/questions"}, "Registry"};
  auto folders = round_card_folders(vault, rule, "dan");
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ(folders,
            (std::vector<fs::path>{vault / "Registry/ana/questions", vault / "Registry/dan/questions"}));
  EXPECT_FALSE(fs::exists(vault / "Registry/bob/questions"));
  EXPECT_TRUE(round_card_folders(vault, rule, "bob") == folders);
  EXPECT_FALSE(fs::exists(vault / "Registry/bob/questions"));
  EXPECT_FALSE(fs::exists(tmp / "questions"));
}

}  // namespace
}  // namespace tavrin::services::vault
