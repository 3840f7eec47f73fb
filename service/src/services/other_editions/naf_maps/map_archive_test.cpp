// Archiving and restoring map folders in a scratch vault: the refusals in their order, the
// last map kept, nothing overwritten, names read or stood in by the slug, and the listing.
#include "services/other_editions/naf_maps/map_archive.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "testing/files.h"
#include "testing/temp_dir.h"

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;
using tavrin::testing::read_file;
using tavrin::testing::write_file;

class MapArchiveTest : public ::testing::Test {
 protected:
  // Writes into the live root unless told otherwise; kArchivedMapsRoot puts a map straight into
  // the archive without a move.
  void add_map(const std::string& slug, const std::string& text, std::string_view root = kMapsRoot) {
    write_file(vault() / root / slug / "map.md", text);
  }
  fs::path vault() const { return dir_.path(); }
  tavrin::testing::TempDir dir_;
};

TEST_F(MapArchiveTest, ArchivesUntilOneMapIsLeftAndRestoresWithEveryFile) {
  // The name is quoted with escaped quotes inside, so the expected Acme "Studio" also shows that
  // the escapes are resolved.
  add_map("acme", "---\nrecord: map\nname: \"Acme \\\"Studio\\\"\"\n---\n");
  // Has no name, and is the second live map that lets "acme" be archived at all.
  add_map("beta", "---\nrecord: map\n---\n");
  // A file besides map.md, to show below that the folder travels whole.
  write_file(vault() / kMapsRoot / "acme/parties/ana.md", "party");

  // The spaces and the tab are trimmed off: the result holds the plain slug "acme".
  auto moved = archive_map_folder(vault(), "  acme\t");
  ASSERT_TRUE(moved) << moved.error().to_string();
  EXPECT_EQ(*moved, (decisions::MovedMap{"acme", "Acme \"Studio\"", "Notes/brimlo/archived-maps/acme"}));
  EXPECT_FALSE(fs::exists(vault() / kMapsRoot / "acme"));

  // With "acme" gone the count of live maps is one, so this is refused although "beta" is a proper
  // map.
  EXPECT_EQ(archive_map_folder(vault(), "beta").error().to_string(),
            "`beta` is the only map: add the next product before you stop tracking this one, or Home has "
            "nothing to "
            "draw");
  EXPECT_TRUE(fs::exists(vault() / kMapsRoot / "beta/map.md"));

  EXPECT_EQ(list_archived_maps(vault()), (std::vector<ListedMap>{{"acme", "Acme \"Studio\""}}));
  auto back = restore_archived_map(vault(), "acme");
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, (decisions::MovedMap{"acme", "Acme \"Studio\"", "Notes/brimlo/maps/acme"}));
  EXPECT_EQ(read_file(vault() / kMapsRoot / "acme/parties/ana.md"), "party");
  EXPECT_TRUE(list_archived_maps(vault()).empty());
}

TEST_F(MapArchiveTest, ExistingCopiesAreNeverOverwritten) {
  // "acme" stands in both roots, which blocks the move in either direction. "beta" keeps the live
  // count at two; without it the only-map refusal would come first and hide the one tested here.
  add_map("acme", "---\nname: Live\n---\n");
  add_map("beta", "---\nname: Beta\n---\n");
  add_map("acme", "---\nname: Old copy\n---\n", kArchivedMapsRoot);

  EXPECT_EQ(
      archive_map_folder(vault(), "acme").error().to_string(),
      "Notes/brimlo/archived-maps/acme/ already exists: move or rename it before archiving `acme` again");
  EXPECT_EQ(restore_archived_map(vault(), "acme").error().to_string(),
            "Notes/brimlo/maps/acme/ exists already: a live map has the slug `acme`");
  // The two copies have different names, so a swap or an overwrite would show in the text.
  EXPECT_EQ(read_file(vault() / kMapsRoot / "acme/map.md"), "---\nname: Live\n---\n");
  EXPECT_EQ(read_file(vault() / kArchivedMapsRoot / "acme/map.md"), "---\nname: Old copy\n---\n");

  // Even an empty folder standing in the way is left alone.
  fs::create_directories(vault() / kArchivedMapsRoot / "beta");
  // The text is that of the check made before the rename, not a "cannot move" from the rename
  // itself.
  EXPECT_TRUE(archive_map_folder(vault(), "beta")
                  .error()
                  .to_string()
                  .starts_with("Notes/brimlo/archived-maps/beta/ already"));
}

TEST_F(MapArchiveTest, SlugsThatNameNoMapGiveTheNoMapTexts) {
  add_map("acme", "x");
  add_map("beta", "x");
  add_map("gamma", "x", kArchivedMapsRoot);
  // The next folders each fail in their own way: "empty" has no map.md, "dirmap" has a directory
  // by that name, and "linked" is a link to a folder that would otherwise pass.
  fs::create_directories(vault() / kMapsRoot / "empty");
  fs::create_directories(vault() / kMapsRoot / "dirmap/map.md");
  fs::create_directories(vault() / "outside");
  write_file(vault() / "outside/map.md", "---\nname: Outside\n---\n");
  fs::create_directory_symlink(vault() / "outside", vault() / kMapsRoot / "linked");
  // `slug` is what the message shows after trimming: " .hidden " becomes ".hidden", and three
  // spaces become an empty slug.
  struct Case {
    std::string given, slug;
  } cases[] = {{"", ""},           {"   ", ""},          {"..", ".."},         {" .hidden ", ".hidden"},
               {"a/b", "a/b"},     {"a\\b", "a\\b"},     {"c:x", "c:x"},       {"missing", "missing"},
               {"empty", "empty"}, {"dirmap", "dirmap"}, {"linked", "linked"}, {"gamma", "gamma"}};
  for (const auto& c : cases) {
    EXPECT_EQ(archive_map_folder(vault(), c.given).error().to_string(),
              "there is no map `" + c.slug + "` (Notes/brimlo/maps/" + c.slug + "/map.md)")
        << c.given;
    // "gamma" really is archived, so restoring it would succeed; only the archive half applies.
    if (c.slug == "gamma") continue;
    EXPECT_EQ(restore_archived_map(vault(), c.given).error().to_string(),
              "there is no archived map `" + c.slug + "` (Notes/brimlo/archived-maps/" + c.slug + "/map.md)")
        << c.given;
  }
  // A live map that was never archived is not restored.
  EXPECT_EQ(restore_archived_map(vault(), "acme").error().to_string(),
            "there is no archived map `acme` (Notes/brimlo/archived-maps/acme/map.md)");
  // The refused link did not lead to its target being moved.
  EXPECT_TRUE(fs::exists(vault() / "outside/map.md"));
}

TEST_F(MapArchiveTest, ListingSortsBySlugBytesAndStandsInTheSlugForANameItCannotRead) {
  EXPECT_TRUE(list_archived_maps(vault()).empty());  // no archive folder yet
  add_map("beta", "---\nname: Beta\n---\n", kArchivedMapsRoot);
  add_map("Zed", "no frontmatter", kArchivedMapsRoot);
  add_map("alpha", "---\nrecord: map\n---\n", kArchivedMapsRoot);
  // The bytes 0xff and 0xfe occur in no valid UTF-8 text, so this name is unreadable and the slug
  // stands in.
  add_map("bad-utf8", "---\nname: \xff\xfe\n---\n", kArchivedMapsRoot);
  fs::create_directories(vault() / kArchivedMapsRoot / "no-map");
  fs::create_directories(vault() / kArchivedMapsRoot / "folder-map/map.md");
  // A FIFO takes the place first of the map folder, then of map.md. Opening one to read blocks
  // until a writer comes, so the listing would hang if it read before checking the file type.
  ASSERT_EQ(::mkfifo((vault() / kArchivedMapsRoot / "fifo-map").c_str(), 0644), 0);
  fs::create_directories(vault() / kArchivedMapsRoot / "fifo/");
  ASSERT_EQ(::mkfifo((vault() / kArchivedMapsRoot / "fifo/map.md").c_str(), 0644), 0);
  // Byte order puts "Zed" before "alpha", since 'Z' (0x5A) is less than 'a' (0x61).
  EXPECT_EQ(list_archived_maps(vault()),
            (std::vector<ListedMap>{
                {"Zed", "Zed"}, {"alpha", "alpha"}, {"bad-utf8", "bad-utf8"}, {"beta", "Beta"}}));
}

TEST_F(MapArchiveTest, AnUnwritableArchiveRootIsReportedAndNothingMoves) {
  // Permission bits do not hold root back, so the failure could not be produced.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  add_map("acme", "x");
  // The second map gets the call past the only-map refusal and on to the folder creation.
  add_map("beta", "x");
  fs::create_directories(vault() / "Notes/brimlo");
  // Without this bit no "archived-maps" can be created inside, while the maps below can still be
  // read, so the earlier checks pass.
  fs::permissions(vault() / "Notes/brimlo", fs::perms::owner_write, fs::perm_options::remove);
  auto moved = archive_map_folder(vault(), "acme");
  // Restored before the ASSERT, which leaves the test when it fails; the scratch folder could
  // otherwise not be emptied.
  fs::permissions(vault() / "Notes/brimlo", fs::perms::owner_write, fs::perm_options::add);
  ASSERT_FALSE(moved);
  EXPECT_TRUE(moved.error().to_string().starts_with("cannot create the archive: "))
      << moved.error().to_string();
  EXPECT_TRUE(fs::exists(vault() / kMapsRoot / "acme/map.md"));
}

}  // namespace
}  // namespace tavrin::services
