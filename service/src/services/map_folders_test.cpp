/*
 * Checks that `create_map_folder` refuses editions without maps and leaves the vault as it was,
 * and that `map_shared_places` splits and trims its list.
 */
#include "services/map_folders.h"

#include <gtest/gtest.h>

#include "testing/files.h"
#include "testing/temp_dir.h"

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;

TEST(MapFolders, ThisEditionRefusesEveryNameAndWritesNothing) {
  testing::TempDir vault;
  fs::create_directories(vault.path() / "Notes" / "brimlo" / "maps" / "acme");
  testing::write_file(vault.path() / "Notes" / "brimlo" / "maps" / "acme" / "map.md",
                      "---\nrecord: map\n---\n");
  // Empty, blank, path-like and already used names all get the same refusal, since the answer
  // depends on the edition alone and the name is not looked at.
  for (const char* name : {"Acme Widgets", "", "   ", "!!!", "Café Noir", "../escape", "acme"}) {
    MapFolderRequest request{vault.path(),
                             decisions::Edition::quobel,
                             name,
                             "https://acme.example",
                             "x",
                             " a ,, b ",
                             std::string("acme"),
                             1700000000,
                             "quobeld"};
    auto made = create_map_folder(request);
    ASSERT_FALSE(made) << name;
    EXPECT_EQ(made.error().to_string(), "Quobel does not keep maps: create_map is for a map brand's vault");
  }
  // The walk counts folders as well as files, so even an empty new folder would show.
  std::size_t entries = 0;
  for (const auto& e : fs::recursive_directory_iterator(vault.path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 5u);  // Notes, brimlo, maps, acme, map.md: nothing added

  // The members left out take their defaults, so the refusal needs no site, slug or time.
  MapFolderRequest tavrin{vault.path(), decisions::Edition::tavrin, "x"};
  EXPECT_EQ(create_map_folder(tavrin).error().to_string(),
            "Tavrin does not keep maps: create_map is for a map brand's vault");
  // The commas make four pieces; the second and the last are empty after trimming and are dropped.
  EXPECT_EQ(map_shared_places(std::string(" repo-a ,, /shared/b ,")),
            (std::vector<std::string>{"repo-a", "/shared/b"}));
  EXPECT_TRUE(map_shared_places(std::nullopt).empty());
  EXPECT_TRUE(map_shared_places(std::string("")).empty());
}

}  // namespace
}  // namespace tavrin::services
