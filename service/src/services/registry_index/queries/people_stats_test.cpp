/*
 * Checks the counts of people and of places over a time window. Rows that must not count, by time,
 * type or missing text, are inserted beside those that must, so a condition lost from a query
 * changes the expected numbers.
 */
#include "services/registry_index/queries/people_stats.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "services/registry_index/queries/place_stats.h"
#include "services/registry_index/queries/query_test_fixture.h"

namespace tavrin::services {
namespace {

using PeoplePlaceStatsTest = testing::IndexQueryTest;

TEST_F(PeoplePlaceStatsTest, PeopleCountsHighestFirst) {
  // The window is 1000 to 2000 with the end excluded: 1999 counts, 999 and 2000 do not. The third
  // row adds stray blanks, an empty piece and a trailing tab, which must not create names of their
  // own.
  exec(R"(INSERT INTO registry_items (file_path, item_type, captured_at, people) VALUES
    ('a.md', 'photo', 1000, 'Rido,Bob'),
    ('b.md', 'video', 1500, 'Rido'),
    ('c.md', 'photo', 1999, ' Rido, Bob,,Cecilia	'),
    ('start.md', 'photo', 999, 'Early'),
    ('end.md', 'photo', 2000, 'Late'),
    ('memo.md', 'voice_memo', 1500, 'Rido'),
    ('t.json#entry-0', 'time_entry', 1500, 'Rido'),
    ('blank.md', 'photo', 1500, ''),
    ('rido.md', 'photo', 1500, 'rido'))");
  auto counts = registry_people_counts(index_, 1000, 2000);
  ASSERT_TRUE(counts) << counts.error().to_string();
  ASSERT_EQ(counts->size(), 4u);
  EXPECT_EQ((*counts)[0], (std::pair<std::string, std::int64_t>{"Rido", 3}));
  EXPECT_EQ((*counts)[1], (std::pair<std::string, std::int64_t>{"Bob", 2}));
  // Names compare exactly: "rido" is somebody else.
  for (std::size_t i = 2; i < 4; ++i) EXPECT_EQ((*counts)[i].second, 1);

  exec(
      "INSERT INTO registry_items (file_path, item_type, captured_at, people) VALUES ('twice.md', 'photo', "
      "1000, 'Ann, Ann')");
  // This window holds the single second 1000, so two names come from a.md and one from the new
  // row.
  auto twice = registry_people_counts(index_, 1000, 1001);
  ASSERT_TRUE(twice);
  // A name listed twice in one item counts twice.
  ASSERT_EQ(twice->size(), 3u);
  EXPECT_EQ(twice->front(), (std::pair<std::string, std::int64_t>{"Ann", 2}));

  // A start after the end is an empty window, not an error.
  EXPECT_TRUE(registry_people_counts(index_, 2000, 1000).value().empty());
  EXPECT_TRUE(registry_people_counts(index_, 5000, 6000).value().empty());
}

TEST_F(PeoplePlaceStatsTest, PlaceCountsPreferLocationName) {
  // Rows without a location name count under their locality, which gives Stockholm 2; a.md counts
  // as Home alone. The empty location name of d.md is a value, so it does not fall back to
  // Uppsala, and e.md has neither and is left out.
  exec(R"(INSERT INTO registry_items (file_path, item_type, captured_at, location_name, locality) VALUES
    ('a.md', 'photo', 100, 'Home', 'Stockholm'),
    ('b.md', 'video', 100, NULL, 'Stockholm'),
    ('c.md', 'photo', 100, NULL, 'Stockholm'),
    ('d.md', 'photo', 100, '', 'Uppsala'),
    ('e.md', 'photo', 100, NULL, NULL),
    ('memo.md', 'voice_memo', 100, 'Home', NULL),
    ('late.md', 'photo', 200, 'Home', NULL))");
  auto places = registry_place_counts(index_, 100, 200);
  ASSERT_TRUE(places) << places.error().to_string();
  ASSERT_EQ(places->size(), 3u);
  EXPECT_EQ((*places)[0], (std::pair<std::string, std::int64_t>{"Stockholm", 2}));
  // Ties come in no fixed order, so they are sorted before comparing.
  NameCounts rest(places->begin() + 1, places->end());
  std::sort(rest.begin(), rest.end());
  EXPECT_EQ(rest, (NameCounts{{"", 1}, {"Home", 1}}));
  EXPECT_TRUE(registry_place_counts(index_, 300, 400).value().empty());
}

TEST_F(PeoplePlaceStatsTest, SqliteErrorsAreReturned) {
  exec("DROP TABLE registry_items");
  EXPECT_FALSE(registry_people_counts(index_, 0, 1));
  EXPECT_FALSE(registry_place_counts(index_, 0, 1));
}

}  // namespace
}  // namespace tavrin::services
