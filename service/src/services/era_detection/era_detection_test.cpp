/*
 * Checks era detection by inserting registry rows into a test index and comparing the candidates
 * that come back. The cases cover when a place names a year, how years join or split into runs,
 * the identity filter and a failing query. The last test skips the database and hands hand-built
 * year tallies straight to the merging function, to pin down names, slugs and tie-breaking.
 */
#include "services/era_detection/era_detection.h"

#include <gtest/gtest.h>

#include <fmt/core.h>

#include "codec/json_write.h"
#include "services/registry_index/queries/query_test_fixture.h"

namespace tavrin::services {
namespace {

class EraDetectionTest : public testing::IndexQueryTest {
 protected:
  // `count` items of one kind captured in the middle of `year`.
  void add(int year, int count, std::string_view place = "", std::string_view type = "photo",
           std::string_view people = "", std::string_view identity = "me",
           std::string_view location_name = "") {
    for (int i = 0; i < count; ++i)
      exec(fmt::format(
          "INSERT INTO registry_items (file_path, item_type, status, captured_at, locality, location_name, "
          "people, "
          "identity_id) VALUES ('{}-{}-{}.md', '{}', 'done', CAST(strftime('%s', '{}-06-15') AS INTEGER), "
          "{}, {}, {}, "
          "'{}')",
          year, serial_++, type, type, year, quoted(place), quoted(location_name), quoted(people), identity));
  }

  // An empty argument becomes SQL NULL. Other text is not escaped, so test values must not contain
  // a single quote.
  static std::string quoted(std::string_view s) { return s.empty() ? "NULL" : fmt::format("'{}'", s); }

  // A failed query marks the test as failed and yields an empty list, so the caller can go on
  // without touching a missing value.
  std::vector<EraCandidate> eras(std::optional<std::string> identity = std::nullopt) {
    auto found = era_candidates(index_, identity);
    EXPECT_TRUE(found) << found.error().to_string();
    return found ? *found : std::vector<EraCandidate>{};
  }

  static std::vector<std::string> slugs(const std::vector<EraCandidate>& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.slug);
    return out;
  }

  // Gives each row its own file_path, even when year and type repeat.
  int serial_ = 0;
};

TEST_F(EraDetectionTest, TopPlaceNeedsThreeItemsAndAQuarterOfTheYear) {
  struct Case {
    int in_town;
    int elsewhere;
    const char* name;
  };
  // 3 of 10 is 30 % and passes. 2 of 2 is the whole year but too few items, and 3 of 13 is about
  // 23 %, below a quarter; both fall back to the year as the name.
  for (const Case& c : {Case{3, 7, "Lund years"}, Case{2, 0, "2016"}, Case{3, 10, "2016"}}) {
    exec("DELETE FROM registry_items");
    add(2016, c.in_town, "Lund");
    add(2016, c.elsewhere);
    auto found = eras();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, c.name) << c.in_town << " of " << c.in_town + c.elsewhere;
    EXPECT_EQ(found[0].photo_count, static_cast<std::uint64_t>(c.in_town + c.elsewhere));
  }
}

TEST_F(EraDetectionTest, StayInOneTownIsOneEra) {
  for (int year = 2016; year <= 2019; ++year) add(year, 4, "Lund");
  add(2017, 1, "Malmö", "video", "Bo, Ann");
  add(2018, 2, "  Lund ", "voice_memo", "Ignored");        // trimmed into Lund; memos name nobody
  add(2018, 1, "", "photo", " Ann ,, Cid", "me", "Lund");  // the location name stands in
  add(2019, 5, "Elsewhere", "time_entry");                 // not a photo, video or voice memo
  auto found = eras();
  ASSERT_EQ(found.size(), 1u);
  // The count is 16 + 1 + 2 + 1 = 20, as the time entries are left out. Ann is named in 2017 and
  // 2018 and leads with 2; Bo and Cid have 1 each and follow in name order.
  EXPECT_EQ(
      codec::to_json_text(found[0]),
      R"({"slug":"lund-years-2016-2019","name":"Lund years","date_start":"2016-01","date_end":"2019-12",)"
      R"("photo_count":20,"top_places":["Lund","Malmö"],"top_people":["Ann","Bo","Cid"]})");

  // Leaves only 2016: a single year still puts both its first and last year into the slug.
  exec("DELETE FROM registry_items WHERE captured_at > CAST(strftime('%s', '2017-01-01') AS INTEGER)");
  EXPECT_EQ(slugs(eras()), std::vector<std::string>{"lund-years-2016-2016"});
}

TEST_F(EraDetectionTest, YearsWithoutPlaceRunAtMostFourYears) {
  for (int year = 2010; year <= 2019; ++year) add(year, 1);
  auto found = eras();
  // Runs fill up from the oldest year, so ten years split into 4, 4 and 2, and the short rest is
  // the newest era.
  EXPECT_EQ(slugs(found), (std::vector<std::string>{"2018-2019", "2014-2017", "2010-2013"}));
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].name, "2018\u20132019");
  EXPECT_EQ(found[2].date_start, "2010-01");
  EXPECT_EQ(found[2].date_end, "2013-12");
}

TEST_F(EraDetectionTest, GapsAndOtherPlacesSplitStays) {
  add(2014, 3, "Lund");
  add(2015, 3, "Lund");
  add(2017, 3, "Lund");  // 2016 holds nothing
  add(2018, 3, "Göteborg");
  add(2019, 3, "Lund");
  auto found = eras();
  EXPECT_EQ(slugs(found), (std::vector<std::string>{"lund-years-2019-2019", "g-teborg-years-2018-2018",
                                                    "lund-years-2017-2017", "lund-years-2014-2015"}));
  // Separate stays in one town share a name; the years in the slug are what tells them apart.
  for (const auto& era : found)
    if (era.slug.starts_with("lund")) {
      EXPECT_EQ(era.name, "Lund years");
    }
}

TEST_F(EraDetectionTest, IdentityFilterAndEmptyIndex) {
  EXPECT_TRUE(eras().empty());
  add(2020, 1, "", "time_entry");
  EXPECT_TRUE(eras().empty());

  add(2020, 3, "Lund", "photo", "Ann", "me");
  add(2020, 9, "Oslo", "photo", "Zed", "other");
  auto mine = eras(std::string("me"));
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0].name, "Lund years");
  EXPECT_EQ(mine[0].photo_count, 3u);
  EXPECT_EQ(mine[0].top_people, std::vector<std::string>{"Ann"});
  EXPECT_TRUE(eras(std::string("nobody")).empty());
  // Without a filter both identities fall into one year: Oslo with 9 of 12 items outweighs Lund
  // with 3.
  auto all = eras();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].name, "Oslo years");
  EXPECT_EQ(all[0].photo_count, 12u);
}

// A missing table must come back as an error, not as the empty list that an index without items
// gives.
TEST_F(EraDetectionTest, QueryFailureIsTheError) {
  exec("DROP TABLE registry_items");
  EXPECT_FALSE(era_candidates(index_, std::nullopt));
}

TEST(EraCandidateFromYears, NamesSlugsAndTopNames) {
  // The year 987 is padded in the dates but not in the name or slug. C leads with 5, A precedes B
  // at 2 each, and D drops out as fourth. `B` sorts before `b` because names compare by bytes.
  YearTally early{std::nullopt, {{"B", 2}, {"A", 2}, {"C", 5}, {"D", 1}}, {{"b", 1}, {"B", 1}}, 10, 987};
  auto era = era_candidate_from_years({early});
  EXPECT_EQ(era.name, "987");
  EXPECT_EQ(era.slug, "987");
  EXPECT_EQ(era.date_start, "0987-01");
  EXPECT_EQ(era.top_places, (std::vector<std::string>{"C", "A", "B"}));
  EXPECT_EQ(era.top_people, (std::vector<std::string>{"B", "b"}));

  // Full lower-casing first: "İ" becomes "i" and a combining dot, which turns into a dash.
  YearTally town{std::string("İstanbul / Ümraniye"), {}, {}, 3, 2001};
  // The space, slash, space and both bytes of the `ü` form one stretch, so a single dash stands
  // between `stanbul` and `mraniye`.
  EXPECT_EQ(era_candidate_from_years({town}).slug, "i-stanbul-mraniye-years-2001-2001");
  EXPECT_TRUE(top_three_names({}).empty());
}

}  // namespace
}  // namespace tavrin::services
