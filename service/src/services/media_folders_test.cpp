/*
 * Checks which folders end up watched: how a stored choice or the defaults are reduced, which
 * candidates are suggested, and how user-dirs.dirs text is read. Folder existence and file text
 * are passed in, so these tests need no real folders.
 */
#include "services/media_folders.h"

#include <gtest/gtest.h>

#include <set>

namespace tavrin::services {
namespace {

using Paths = std::vector<std::filesystem::path>;

// Nesting goes by whole path components: "/m/photos/2024" falls to "/m/photos", while "/a/bc"
// stays beside "/a/b".
TEST(ResolveMediaFoldersTest, SortsDropsDuplicatesAndNestedFolders) {
  struct Case {
    const char* what;
    std::optional<std::vector<std::string>> configured;
    Paths defaults;
    Paths expected;
  } cases[] = {
      {"duplicate and sub-folder",
       std::vector<std::string>{"/m/photos", "/m/photos/2024", "/m/photos"},
       {},
       {"/m/photos"}},
      {"present but empty ignores the defaults", std::vector<std::string>{}, {"/d"}, {}},
      {"absent uses the defaults", std::nullopt, {"/d/b", "/d/a"}, {"/d/a", "/d/b"}},
      {"a shared text prefix is not nesting",
       std::vector<std::string>{"/a/bc", "/a/b"},
       {},
       {"/a/b", "/a/bc"}},
      {"deeply nested under a later sibling",
       std::vector<std::string>{"/x/y/z/w", "/x/y", "/q"},
       {},
       {"/q", "/x/y"}},
  };
  for (const auto& c : cases) {
    models::AppConfig config;
    // An empty list and an absent one differ: the first means watch nothing, the second lets the
    // defaults in.
    config.media_folders = c.configured;
    EXPECT_EQ(resolve_media_folders(config, c.defaults), c.expected) << c.what;
  }
}

TEST(SuggestMediaFoldersTest, CandidatesUnderPicturesAndDocuments) {
  using Set = std::set<std::string>;
  struct Case {
    const char* what;
    Set folders;  // what exists
    Paths expected;
  } cases[] = {
      {"camera roll and screenshots, no iCloud",
       {"/P", "/P/Camera Roll", "/P/Screenshots"},
       {"/P/Camera Roll", "/P/Screenshots"}},
      {"iCloud folders first, in order",
       {"/P", "/P/Camera Roll", "/P/iCloud Photos/Downloads", "/P/iCloud Photos/Photos"},
       {"/P/iCloud Photos/Photos", "/P/iCloud Photos/Downloads", "/P/Camera Roll"}},
      {"none of the three: Pictures itself, no Screenshots", {"/P", "/P/Screenshots"}, {"/P"}},
      {"only the first sound recordings folder",
       {"/D/Sound recordings", "/D/Sound Recordings"},
       {"/D/Sound recordings"}},
      {"nothing exists", {}, {}},
  };
  for (const auto& c : cases) {
    // Stands in for the disk with an exact, case-sensitive match on the path's text, so the two
    // spellings of the recordings folder count as separate folders.
    const auto is_folder = [&](const std::filesystem::path& p) { return c.folders.contains(p.string()); };
    EXPECT_EQ(suggest_media_folders_in(std::filesystem::path("/P"), std::filesystem::path("/D"), is_folder),
              c.expected)
        << c.what;
  }
  // Every folder exists here, so only the missing parents can make the result empty.
  EXPECT_TRUE(suggest_media_folders_in(std::nullopt, std::nullopt, [](const auto&) { return true; }).empty());
}

TEST(SuggestMediaFoldersTest, XdgUserDirs) {
  const std::string text =
      "# written by "
      "xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n"
      "XDG_DOCUMENTS_DIR=\"/srv/docs\"\nXDG_MUSIC_DIR=\"$HOME/\"\n";
  // "$HOME/Bilder" with home "/home/u" becomes "/home/u/Bilder".
  EXPECT_EQ(xdg_user_dir_from(text, "PICTURES", "/home/u"), std::filesystem::path("/home/u/Bilder"));
  // An absolute value is taken as it stands.
  EXPECT_EQ(xdg_user_dir_from(text, "DOCUMENTS", "/home/u"), std::filesystem::path("/srv/docs"));
  // "$HOME/" names the home folder itself, which counts as no folder set.
  EXPECT_EQ(xdg_user_dir_from(text, "MUSIC", "/home/u"), std::nullopt);
  EXPECT_EQ(xdg_user_dir_from(text, "VIDEOS", "/home/u"), std::nullopt);
}

}  // namespace
}  // namespace tavrin::services
