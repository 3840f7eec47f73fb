// The life map's file layer: which vault paths name a file, what the snapshot holds, and how a
// note is written.
#include "daemon/life_map.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "models/derived_settings.h"
#include "testing/files.h"
#include "testing/temp_dir.h"
#include "testing/temporaries.h"

namespace tavrin::daemon {
namespace life_map_test {

namespace fs = std::filesystem;
using tavrin::testing::read_file;
using tavrin::testing::write_file;

// The refused rows each break one rule: "Notes/" and "Notes/a/" end in an empty piece,
// "notes/a.md" differs in case, and "c:" or "a.md:stream" holds a colon. A backslash alone is an
// ordinary character and stays in the name, but it still parts pieces when ".." is looked for, so
// "a\b.md" passes and "a\..\..\b.md" does not.
TEST(LifeMapFiles, VaultPathsNameFilesBelowTheNotesFolderOnly) {
  const fs::path notes = "/v/Notes";
  const struct {
    const char* vault_path;
    const char* file;  // "" when refused
  } cases[] = {
      {"Notes/tavrin/maps/life/map.md", "/v/Notes/tavrin/maps/life/map.md"},
      {"Notes/./a.md", "/v/Notes/./a.md"},
      {"Notes/a\\b.md", "/v/Notes/a\\b.md"},
      {"Notes/", ""},
      {"Notes", ""},
      {"notes/a.md", ""},
      {"Other/a.md", ""},
      {"Notes//a.md", ""},
      {"Notes/a/", ""},
      {"Notes/../a.md", ""},
      {"Notes/a\\..\\..\\b.md", ""},
      {"Notes/c:/a.md", ""},
      {"Notes/a.md:stream", ""},
  };
  for (const auto& c : cases) {
    const auto file = life_map_disk_path(notes, c.vault_path);
    if (*c.file)
      EXPECT_EQ(file, fs::path(c.file)) << c.vault_path;
    else
      EXPECT_FALSE(file) << c.vault_path;
  }
}

// Of the seven files and two links planted under Notes, three are left: README.MD fails on its
// upper-case ending, notes.txt on its type, and elsewhere/x.md on its place.
TEST(LifeMapFiles, TheSnapshotHoldsTheTwoRootsMarkdownWithoutLinks) {
  tavrin::testing::TempDir dir;
  const fs::path notes = dir / "Notes";
  write_file(notes / "tavrin" / "maps" / "life" / "map.md", "map");
  write_file(notes / "tavrin" / "maps" / "life" / "parties" / "ana.md", "ana");
  write_file(notes / "tavrin" / "maps" / "life" / "README.MD", "upper case");
  write_file(notes / "tavrin" / "maps" / "life" / "notes.txt", "text");
  // The bytes 0xff and 0xfe occur in no UTF-8 text, so this file has the right name and place and
  // is left out for its contents alone.
  write_file(notes / "tavrin" / "maps" / "life" / "bad.md", std::string("\xff\xfe", 2));
  write_file(notes / "tavrin" / "who" / "ana.md", "who");
  write_file(notes / "elsewhere" / "x.md", "elsewhere");
  write_file(dir / "outside" / "secret.md", "secret");
  fs::create_directory_symlink(dir / "outside", notes / "tavrin" / "maps" / "linked");
  // If file links were followed, "Notes/tavrin/who/link.md" would turn up among the keys with the
  // text of a file outside the folder.
  fs::create_symlink(dir / "outside" / "secret.md", notes / "tavrin" / "who" / "link.md");

  const auto snapshot = life_map_snapshot(notes);
  std::vector<std::string> keys;
  for (const auto& [key, text] : snapshot.files) keys.push_back(key);
  // Comparing whole lists fixes the order of the keys as well as their number, and shows that they
  // use "/" and start with "Notes/".
  EXPECT_EQ(keys,
            (std::vector<std::string>{"Notes/tavrin/maps/life/map.md",
                                      "Notes/tavrin/maps/life/parties/ana.md", "Notes/tavrin/who/ana.md"}));
  EXPECT_EQ(snapshot.files.at("Notes/tavrin/who/ana.md"), "who");
  // A notes folder that does not exist gives an empty snapshot, not an error.
  EXPECT_TRUE(life_map_snapshot(dir / "missing").files.empty());
}

TEST(LifeMapFiles, WritesGoThroughTheTemporarySiblingAndStayInTheNotesFolder) {
  tavrin::testing::TempDir dir;
  const fs::path notes = dir / "Notes";
  // Nothing exists below the temporary folder yet, so this first write must also make
  // Notes/tavrin/who. The second write then has an existing note to replace.
  ASSERT_TRUE(write_life_map_file(notes, "Notes/tavrin/who/ana.md", "one"));
  ASSERT_TRUE(write_life_map_file(notes, "Notes/tavrin/who/ana.md", "two"));
  EXPECT_EQ(read_file(notes / "tavrin" / "who" / "ana.md"), "two");
  EXPECT_EQ(::tavrin::testing::left_over_temporaries(notes), std::vector<std::string>{});

  // The message repeats the vault path as the caller gave it, not a path on disk.
  EXPECT_EQ(write_life_map_file(notes, "Notes/../x.md", "x").error().to_string(),
            "Notes/../x.md is not a life map path");

  // A folder or a note that a link takes out of the notes folder is refused; nothing lands outside.
  fs::create_directories(dir / "outside");
  // The text of "Notes/tavrin/away/a.md" breaks no path rule, so the refusal can only come from
  // finding out where the link leads.
  fs::create_directory_symlink(dir / "outside", notes / "tavrin" / "away");
  EXPECT_EQ(write_life_map_file(notes, "Notes/tavrin/away/a.md", "x").error().to_string(),
            "Notes/tavrin/away/a.md is not a life map path");
  write_file(dir / "outside" / "kept.md", "kept");
  fs::create_symlink(dir / "outside" / "kept.md", notes / "tavrin" / "who" / "kept.md");
  EXPECT_FALSE(write_life_map_file(notes, "Notes/tavrin/who/kept.md", "x"));
  // A link planted where an earlier version put its temporary file is neither used nor followed.
  fs::create_symlink(dir / "outside" / "planted", notes / "tavrin" / "who" / "bo.md.tmp");
  EXPECT_TRUE(write_life_map_file(notes, "Notes/tavrin/who/bo.md", "x"));
  EXPECT_EQ(read_file(notes / "tavrin" / "who" / "bo.md"), "x");
  EXPECT_EQ(read_file(dir / "outside" / "kept.md"), "kept");
  // The planted link points at a file that was never made, so a write through it would have
  // created that file here.
  EXPECT_FALSE(fs::exists(dir / "outside" / "planted"));
  EXPECT_FALSE(fs::exists(dir / "outside" / "a.md"));

  // A folder that cannot be made gives the system's text.
  write_file(notes / "tavrin" / "file", "");
  const auto blocked = write_life_map_file(notes, "Notes/tavrin/file/a.md", "x");
  ASSERT_FALSE(blocked);
  EXPECT_FALSE(blocked.error().to_string().empty());
}

// The sync writes in the order map note, who note, party note. Blocking the third shows both that
// the failure is reported and that the two notes before it stay.
TEST(LifeMapFiles, ASyncStopsAtTheFirstNoteItCannotWrite) {
  tavrin::testing::TempDir dir;
  models::AppConfig config;
  config.tavrin_path = (dir / "vault").string();
  const fs::path notes = models::app_config_notes_dir(config);
  // A name and a slug are all this person's frontmatter holds, and that is enough for the sync to
  // want a who note and a party note for her.
  write_file(models::app_config_registry_dir(config) / "id" / "people" / "ana.md",
             "---\nname: Ana\nslug: ana\n---\n");
  // The party notes' folder is a file, so the third note (Ana's party note) cannot be written.
  write_file(notes / "tavrin" / "maps" / "life" / "parties", "");
  const auto synced = sync_life_map(config, "2025-06-15");
  ASSERT_FALSE(synced);
  EXPECT_FALSE(synced.error().to_string().empty());
  EXPECT_TRUE(fs::exists(notes / "tavrin" / "maps" / "life" / "map.md"));
  EXPECT_TRUE(fs::exists(notes / "tavrin" / "who" / "ana.md"));

  // The blocking file has to go first, because the party notes need a folder of the same name.
  fs::remove(notes / "tavrin" / "maps" / "life" / "parties");
  // The number counts the notes written by this run, so the two left by the failed run are not in
  // it. A further run finds nothing lacking and gives 0, which makes repeating a sync harmless to
  // notes already there.
  EXPECT_EQ(sync_life_map(config, "2025-06-15"), 1u);
  EXPECT_EQ(sync_life_map(config, "2025-06-15"), 0u);
}

TEST(LifeMapFiles, WhoOptionsFollowTheGivenOrder) {
  const decisions::LifeSayRing order[] = {decisions::LifeSayRing::acquaintance,
                                          decisions::LifeSayRing::friend_};
  // Both sides are compared as JSON values, so the order of entries in the array counts but the
  // order of keys inside an object does not. The enumerator friend_ has its underscore because
  // friend is a C++ keyword; the key is plain "friend".
  EXPECT_EQ(who_options(order),
            nlohmann::json::parse(R"([{"key": "acquaintance", "label_key": "people_who_acquaintance"},
                                                        {"key": "friend", "label_key": "people_who_friend"}])"));
}

}  // namespace life_map_test
}  // namespace tavrin::daemon
