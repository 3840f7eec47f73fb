/*
 * Checks path normalising, the listing of maps and the gathering of one map's records on snapshots
 * built in memory, so no vault is needed. The record texts are short markers that show which file
 * ended up where. The last test looks at the two schemes themselves, whose folders, events and
 * rings the other record readers rely on.
 */
#include "decisions/other_editions/naf_records/map_folders.h"

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

// Keys are stored as written, not normalised, so a test can hold two spellings of one path side by
// side.
NotesSnapshot snapshot(std::initializer_list<std::pair<const std::string, std::string>> files) {
  NotesSnapshot s;
  s.files = std::map<std::string, std::string, std::less<>>(files);
  return s;
}

std::vector<std::string> names(const std::vector<std::pair<std::string, std::string>>& maps) {
  std::vector<std::string> out;
  for (const auto& [name, text] : maps) out.push_back(name);
  return out;
}

std::vector<std::string> paths(const std::vector<RecordText>& records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(r.path);
  return out;
}

// Slashes are turned first, so `.\./a\b.md` becomes `././a/b.md` and then loses both prefixes.
// Only leading "./" go: one in the middle stays, and "../a" does not start with "./".
TEST(NormaliseRelativePath, TurnsBackslashesAndDropsLeadingDotSlashes) {
  EXPECT_EQ(normalise_relative_path(".\\./a\\b.md"), "a/b.md");
  EXPECT_EQ(normalise_relative_path("././x"), "x");
  EXPECT_EQ(normalise_relative_path("a/./b"), "a/./b");
  EXPECT_EQ(normalise_relative_path("../a"), "../a");
  EXPECT_EQ(normalise_relative_path(""), "");
}

// Each key is tried as the sole file of a snapshot; an empty `want` means that it is no map.
// Matching is case-sensitive for the folders and for map.md, and the file must lie exactly one
// folder below `maps`. A doubled slash counts as a folder with an empty name.
TEST(ListMaps, FindsMapFilesOneFolderDown) {
  struct Case {
    std::string key;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"Notes/brimlo/maps/acme/map.md", {"acme"}},
      {"Notes\\brimlo\\maps\\acme\\map.md", {"acme"}},
      {"./././Notes/brimlo/maps/acme/map.md", {"acme"}},
      {".\\Notes/brimlo/maps/acme/map.md", {"acme"}},
      {"Notes/brimlo/maps//map.md", {""}},
      {"Notes/brimlo/maps/acme/extra/map.md", {}},
      {"Notes/brimlo/maps/acme/Map.md", {}},
      {"Notes/brimlo/maps/acme/parties/a.md", {}},
      {"Notes/brimlo/maps/map.md", {}},
      {"Notes/tavrin/maps/home/map.md", {}},
      {"notes/brimlo/maps/acme/map.md", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(names(list_growth_maps(snapshot({{c.key, "x"}}))), c.want) << c.key;
    // Listing and loading match paths in separate code, so this holds them to the same answer: a
    // listed name must load, and a key that lists nothing must not load as `acme`.
    EXPECT_EQ(load_growth_map(snapshot({{c.key, "x"}}), c.want.empty() ? "acme" : c.want[0]).has_value(),
              !c.want.empty())
        << c.key;
  }
}

// Byte order puts `Zeta` before `alpha`. The two `alpha` keys normalise to one path and both stay
// listed; the raw keys would give "a" first, since "/" sorts before the backslash, but sorting by
// text puts "0" ahead.
TEST(ListMaps, SortsByNameThenTextInByteOrder) {
  const auto maps = list_growth_maps(snapshot({
      {"Notes/brimlo/maps/alpha/map.md", "a"},
      {"Notes/brimlo/maps/Zeta/map.md", "z"},
      {"Notes\\brimlo\\maps\\alpha\\map.md", "0"},
  }));
  const std::vector<std::pair<std::string, std::string>> want{{"Zeta", "z"}, {"alpha", "0"}, {"alpha", "a"}};
  EXPECT_EQ(maps, want);
  EXPECT_TRUE(list_growth_maps(NotesSnapshot{}).empty());
  EXPECT_FALSE(load_growth_map(NotesSnapshot{}, "acme"));
}

// Both schemes read the same snapshot, and each must see its own map and not the other's.
TEST(ListMaps, UsesTheSchemeFolder) {
  const auto notes =
      snapshot({{"Notes/tavrin/maps/home/map.md", "h"}, {"Notes/brimlo/maps/acme/map.md", "a"}});
  EXPECT_EQ(names(list_maps(life_map_scheme(), notes)), std::vector<std::string>{"home"});
  EXPECT_EQ(names(list_maps(growth_map_scheme(), notes)), std::vector<std::string>{"acme"});
}

// Besides the wanted records the snapshot holds near misses: a file two folders down, one that is
// not ".md", an unknown sub-folder, a stray README.md, another map's party, a nested who file and
// one of the other scheme. None of them may appear in the result.
TEST(LoadMap, GathersTheRecordsOfOneMapAndEveryWhoFile) {
  const auto notes = snapshot({
      {"Notes/brimlo/maps/acme/map.md", "map"},
      {"Notes/brimlo/maps/acme/tallies.md", "t"},
      {"Notes/brimlo/maps/acme/parties/ana.md", "ana"},
      {"Notes\\brimlo\\maps\\acme\\parties\\bo.md", "bo"},
      {"Notes/brimlo/maps/acme/parties/old/deep.md", "deep"},
      {"Notes/brimlo/maps/acme/parties/notes.txt", "txt"},
      {"Notes/brimlo/maps/acme/opportunities/deal.md", "deal"},
      {"Notes/brimlo/maps/acme/assets/site.md", "site"},
      {"Notes/brimlo/maps/acme/drafts/d.md", "draft"},
      {"Notes/brimlo/maps/acme/README.md", "readme"},
      {"Notes/brimlo/maps/other/parties/cy.md", "cy"},
      {"Notes/brimlo/who/ana.md", "who ana"},
      {"Notes/brimlo/who/archive/old.md", "old"},
      {"Notes/tavrin/who/dad.md", "dad"},
  });
  const auto map = load_growth_map(notes, "acme");
  ASSERT_TRUE(map);
  EXPECT_EQ(map->map, "acme");
  EXPECT_EQ(map->map_file, (RecordText{"Notes/brimlo/maps/acme/map.md", "map"}));
  EXPECT_EQ(map->tallies, (RecordText{"Notes/brimlo/maps/acme/tallies.md", "t"}));
  // Snapshot order is the order of the raw keys: the backslash key sorts after the slash ones.
  EXPECT_EQ(paths(map->parties), (std::vector<std::string>{"Notes/brimlo/maps/acme/parties/ana.md",
                                                           "Notes/brimlo/maps/acme/parties/bo.md"}));
  EXPECT_EQ(paths(map->opportunities),
            std::vector<std::string>{"Notes/brimlo/maps/acme/opportunities/deal.md"});
  EXPECT_EQ(paths(map->assets), std::vector<std::string>{"Notes/brimlo/maps/acme/assets/site.md"});
  EXPECT_EQ(paths(map->who), std::vector<std::string>{"Notes/brimlo/who/ana.md"});
  // The text must stay with its own record after the backslash path has been normalised.
  EXPECT_EQ(map->parties[1].text, "bo");
}

// Records without a map.md make no map, for loading and listing alike. When two keys normalise to
// the same map.md, the one later in byte order wins: "." sorts before "N", so the "./" spelling is
// read first and then overwritten.
TEST(LoadMap, NeedsMapFileAndLetsTheLaterDuplicateWin) {
  EXPECT_FALSE(load_growth_map(snapshot({{"Notes/brimlo/maps/acme/parties/a.md", "a"}}), "acme"));
  EXPECT_TRUE(list_growth_maps(snapshot({{"Notes/brimlo/maps/acme/parties/a.md", "a"}})).empty());
  const auto map = load_growth_map(
      snapshot({{"./Notes/brimlo/maps/acme/map.md", "first"}, {"Notes/brimlo/maps/acme/map.md", "second"}}),
      "acme");
  ASSERT_TRUE(map);
  EXPECT_EQ(map->map_file.text, "second");
  EXPECT_FALSE(map->tallies);
}

// Event and scheme names are matched with case, and each scheme has its own events: `family`
// belongs to life and `signed` to growth. The ring counts checked here, nine and five, are the
// ones the map.md tests expect.
TEST(MapScheme, PartyEventsAndSchemeNames) {
  const MapScheme& growth = growth_map_scheme();
  EXPECT_TRUE(is_party_event(growth, "met"));
  EXPECT_TRUE(is_party_event(growth, "note"));
  EXPECT_FALSE(is_party_event(growth, "Met"));
  EXPECT_FALSE(is_party_event(growth, "family"));
  EXPECT_TRUE(is_party_event(life_map_scheme(), "family"));
  EXPECT_FALSE(is_party_event(life_map_scheme(), "signed"));
  EXPECT_TRUE(map_scheme_is_growth("growth"));
  EXPECT_FALSE(map_scheme_is_growth("Growth"));
  EXPECT_FALSE(map_scheme_is_growth("life"));
  ASSERT_EQ(growth.rings.size(), 9u);
  EXPECT_EQ(growth.rings[8].name, "Ambassador");
  EXPECT_EQ(growth.first_use_event, "first_use");
  EXPECT_EQ(life_map_scheme().rings.size(), 5u);
  // The event is optional in a scheme, so code that uses it must allow for its absence.
  EXPECT_FALSE(life_map_scheme().first_use_event);
}

}  // namespace
}  // namespace tavrin::decisions
