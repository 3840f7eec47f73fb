/*
 * Checks naf_notes_snapshot, check_growth_note_path and now_local_minute_stamp against what their
 * callers rely on. The path and stamp tests need only strings. The snapshot fixture builds a small
 * vault in a scratch folder, and its tests fill that vault through the write helper, then look at
 * the keys, texts and cut_short flag that come back.
 */
#include "services/naf_review/growth_notes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include "testing/temp_dir.h"

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;

TEST(CheckGrowthNotePath, AcceptsRecordPathsAndNamesTheFirstFaultInOrder) {
  const std::string kind_error =
      " is not a draft, campaign, booking or crm_write (maps/<map>/drafts|campaigns|bookings|crm-writes/<file>.md)";
  struct Case {
    std::string path;
    std::string map_or_error;
    bool ok;
  };
  // The order of the checks shows in `Notes\brimlo\..\x.md`: it also lies outside maps/, yet the
  // expected answer is the shape error, with the backslashes already turned into "/". A map named
  // "." is accepted while ".." is not.
  const std::vector<Case> cases = {
      {"Notes/brimlo/maps/acme/drafts/intro.md", "acme", true},
      {"Notes\\brimlo\\maps\\acme\\drafts\\intro.md", "acme", true},
      {"Notes/brimlo/maps/acme/bookings/b.md", "acme", true},
      {"Notes/brimlo/maps/acme/campaigns/c.md", "acme", true},
      {"Notes/brimlo/maps/acme/crm-writes/w.md", "acme", true},
      {"Notes/brimlo/maps/./drafts/x.md", ".", true},
      {"Notes/brimlo/maps/acme/drafts/intro.MD", "`Notes/brimlo/maps/acme/drafts/intro.MD` is not a record path", false},
      {"Notes/brimlo/maps/../drafts/x.md", "`Notes/brimlo/maps/../drafts/x.md` is not a record path", false},
      {"Notes/brimlo/maps/acme//drafts/x.md", "`Notes/brimlo/maps/acme//drafts/x.md` is not a record path", false},
      {"Notes\\brimlo\\..\\x.md", "`Notes/brimlo/../x.md` is not a record path", false},
      {"Notes/other/maps/acme/drafts/x.md", "`Notes/other/maps/acme/drafts/x.md` is not under Notes/brimlo/maps/", false},
      {"Notes/brimlo/maps/acme/drafts/sub/x.md", "`Notes/brimlo/maps/acme/drafts/sub/x.md`" + kind_error, false},
      {"Notes/brimlo/maps/acme/parties/x.md", "`Notes/brimlo/maps/acme/parties/x.md`" + kind_error, false},
      {"Notes/brimlo/maps/acme.md", "`Notes/brimlo/maps/acme.md`" + kind_error, false},
  };
  for (const auto& c : cases) {
    const auto got = check_growth_note_path(c.path);
    // Ends the test on a mismatch, because the next line picks *got or got.error() by c.ok and
    // reading the one that is not held is undefined.
    ASSERT_EQ(got.has_value(), c.ok) << c.path;
    EXPECT_EQ(c.ok ? *got : got.error(), c.map_or_error) << c.path;
  }
}

TEST(NowLocalMinuteStamp, HasMinutesAndNoSecondsOrZone) {
  // regex_match has to cover the whole text, so a trailing ":00" or "Z" would fail.
  EXPECT_TRUE(std::regex_match(now_local_minute_stamp(), std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2})")));
}

class NotesSnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vault_ = scratch_.path();
    fs::create_directories(vault_ / "Notes/brimlo");
  }
  void write(const std::string& relative, const std::string& text) {
    const fs::path file = vault_ / relative;
    fs::create_directories(file.parent_path());
    // Binary mode keeps the bytes as given, and the temporary stream closes at the end of the
    // statement, so the file is complete before a snapshot reads it.
    std::ofstream(file, std::ios::binary) << text;
  }
  ::tavrin::testing::TempDir scratch_{"naf-notes"};
  fs::path vault_;
};

TEST_F(NotesSnapshotTest, KeepsLowerCaseMarkdownUnderTheNotesFolderOnly) {
  write("Notes/brimlo/maps/acme/map.md", "# Acme\n");
  write("Notes/brimlo/maps/acme/parties/bob.md", "bob");
  write("Notes/brimlo/a.markdown", "no");
  write("Notes/brimlo/a.md.bak", "no");
  write("Notes/brimlo/A.MD", "no");
  // The byte 0xFF never occurs in UTF-8, so this file has the right extension and must still be
  // left out.
  write("Notes/brimlo/bad.md", std::string("\xff\xfe", 2));
  write("Notes/other/x.md", "no");
  write("outside/linked.md", "outside");
  // Following this link would add the key Notes/brimlo/linked-dir/linked.md to the result.
  fs::create_directory_symlink(vault_ / "outside", vault_ / "Notes/brimlo/linked-dir");
  fs::create_symlink(vault_ / "outside/linked.md", vault_ / "Notes/brimlo/link.md");

  const auto notes = naf_notes_snapshot(vault_);
  EXPECT_FALSE(notes.cut_short);
  std::vector<std::string> keys;
  for (const auto& [key, text] : notes.files) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"Notes/brimlo/maps/acme/map.md", "Notes/brimlo/maps/acme/parties/bob.md"}));
  EXPECT_EQ(notes.files.at("Notes/brimlo/maps/acme/map.md"), "# Acme\n");
}

TEST_F(NotesSnapshotTest, StopsAtTheLimitAndSaysSo) {
  for (int i = 0; i < 4; ++i) write("Notes/brimlo/n" + std::to_string(i) + ".md", "x");
  // Reaching the limit is not being cut short: four files fit a limit of 4, and only a further
  // file, as with limit 3, sets the flag.
  const auto at_limit = naf_notes_snapshot(vault_, 4);
  EXPECT_EQ(at_limit.files.size(), 4u);
  EXPECT_FALSE(at_limit.cut_short);
  const auto over = naf_notes_snapshot(vault_, 3);
  EXPECT_EQ(over.files.size(), 3u);
  EXPECT_TRUE(over.cut_short);
}

// A plain TEST, since the fixture's SetUp would create the very folder that has to be missing
// here.
TEST(NotesSnapshot, MissingNotesFolderIsEmpty) {
  const auto notes = naf_notes_snapshot(fs::temp_directory_path() / "no-such-vault-naf-notes");
  EXPECT_TRUE(notes.files.empty());
  EXPECT_FALSE(notes.cut_short);
}

}  // namespace
}  // namespace tavrin::services
