/*
 * Pins the exact wording of the short texts built for the life edition, by calling free functions
 * with literal input and comparing whole strings. The cases share no state, so they can run in
 * whatever order. Wanted strings hold an ellipsis, dashes and grouped digits as UTF-8, so a
 * changed character or plural fails the comparison.
 */
#include "other_editions/life_edition/life_phrases.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tavrin::desktop::life {
namespace {

// Pairs sit on both sides of each step, since the count is rounded down: 2'591'999 s is 4.28 weeks
// and reads "4 wk.", one second more is 30 days and reads "1 mo.". A year is 365 days, so
// 31'535'999 s still counts as 12 months of 30 days. A time ahead of now (-3'600) reads as zero
// seconds.
TEST(LifePhrases, TimeAgoAtEveryUnitsEdges) {
  constexpr std::int64_t now = 1'800'000'000;
  const std::pair<std::int64_t, std::string_view> cases[] = {
      {59, "59 sec. ago"},        {60, "1 min. ago"},          {3'599, "59 min. ago"},
      {3'600, "1 hr. ago"},       {86'399, "23 hr. ago"},      {86'400, "1 day ago"},
      {172'799, "1 day ago"},     {172'800, "2 days ago"},     {604'799, "6 days ago"},
      {604'800, "1 wk. ago"},     {2'591'999, "4 wk. ago"},    {2'592'000, "1 mo. ago"},
      {31'535'999, "12 mo. ago"}, {31'536'000, "1 yr. ago"},   {-3'600, "0 sec. ago"},
      {0, "0 sec. ago"},          {315'360'000, "10 yr. ago"},
  };
  // The cases give an age, and the call wants a moment, so the age is taken off `now`; `<< d`
  // names the failing age.
  for (const auto& [d, want] : cases) EXPECT_EQ(time_ago_text(now, now - d), want) << d;
  // The far ends of the clock neither overflow nor go negative.
  EXPECT_EQ(time_ago_text(INT64_MAX, INT64_MIN), "292471208677 yr. ago");
  // In the pair above, the true gap does not fit 64 bits; the wanted figure is INT64_MAX /
  // 31'536'000, so the gap is held at the largest value. Here the moment lies far ahead of now,
  // which gives zero.
  EXPECT_EQ(time_ago_text(INT64_MIN, INT64_MAX), "0 sec. ago");
}

TEST(LifePhrases, TheNewestRoundOfACadence) {
  // The third name begins with the wanted cadence but goes on with "2" before its hyphen, so a
  // match without that hyphen would wrongly return it for "narrative". The fourth has another
  // prefix.
  const std::vector<std::string> names = {"qbl-dreamer-narrative-a1", "qbl-dreamer-narrative-b2",
                                          "qbl-dreamer-narrative2-c3", "tv-dreamer-narrative-z9"};
  EXPECT_EQ(latest_dreamer_session(names, "narrative", kSessionPrefix), "qbl-dreamer-narrative-b2");
  EXPECT_EQ(latest_dreamer_session(names, "narrative2", kSessionPrefix), "qbl-dreamer-narrative2-c3");
  EXPECT_EQ(latest_dreamer_session({}, "narrative", kSessionPrefix), std::nullopt);
  // A cadence without a session gives no value, the same as an empty list does.
  EXPECT_EQ(latest_dreamer_session(names, "weekly", kSessionPrefix), std::nullopt);
  // Byte order: a longer name after its own beginning, bytes above 0x7f after ASCII.
  EXPECT_EQ(latest_dreamer_session({"qbl-dreamer-money-round-v1-9", "qbl-dreamer-money-round-v1-90",
                                    "qbl-dreamer-money-round-v1-10"},
                                   "money-round", kSessionPrefix),
            "qbl-dreamer-money-round-v1-90");
  // The byte 0xC3 must rank above 'z' (0x7A); compared as signed chars it would be negative and
  // lose.
  EXPECT_EQ(latest_dreamer_session({"qbl-dreamer-x-\xC3\xA9", "qbl-dreamer-x-z"}, "x", kSessionPrefix),
            "qbl-dreamer-x-\xC3\xA9");
  // The pattern itself is a round of the cadence.
  EXPECT_EQ(latest_dreamer_session({"qbl-dreamer-x-"}, "x", kSessionPrefix), "qbl-dreamer-x-");
}

TEST(LifePhrases, RunningSessionLabels) {
  struct Case {
    std::string name, cadence, label;
  };
  // The wanted label keeps the cadence up to its first hyphen and at most four characters of the
  // name's last piece: "q4" stays two long and does not reach back over the hyphen, and an empty
  // piece leaves the ellipsis alone.
  const Case cases[] = {
      {"qbl-dreamer-biography-x7-k2m9", "biography", "Running\u2026 (biography-\u2026k2m9)"},
      {"qbl-dreamer-period-close-x7-q4", "period-close", "Running\u2026 (period-\u2026q4)"},
      {"qbl-dreamer-biography-", "biography", "Running\u2026 (biography-\u2026)"},
      // Characters, not bytes, are counted.
      {"qbl-dreamer-x-\xC3\xA5\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F", "x",
       "Running\u2026 (x-\u2026\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F)"},
  };
  for (const Case& c : cases) {
    // "qbl-other" stands first in the list to show that a session of another kind is passed over,
    // not taken as the running one.
    const nlohmann::json view = running_session_view({"qbl-other", c.name}, kSessionPrefix, c.cadence);
    EXPECT_EQ(view, nlohmann::json({{"label", c.label}, {"name", c.name}})) << c.name;
  }
  // A session of another cadence gives JSON null, not an object with empty fields.
  EXPECT_TRUE(running_session_view({"qbl-dreamer-weekly-1"}, kSessionPrefix, "biography").is_null());
}

TEST(LifePhrases, LifeBookSentences) {
  EXPECT_EQ(
      inner_circle_claim({}),
      "Once the people in your photos are named, your inner circle \u2014 who shows up together most \u2014 "
      "appears here.");
  // The first pair is the one named although the second has the higher count, so the caller has to
  // pass the pairs with the strongest first.
  EXPECT_EQ(inner_circle_claim({{"Ann", "Bo", 1}, {"Cy", "Di", 9}}),
            "Your inner circle clusters around Ann and Bo \u2014 they appear together in 1 photo.");
  EXPECT_TRUE(inner_circle_claim({{"Ann", "Bo", 1500}}).ends_with("appear together in 1,500 photos."));
  EXPECT_EQ(co_appearance_line({"Ann", "Bo", 1}), "Ann + Bo: 1 co-appearance");
  // Just 1 takes the singular, and the minus sign stays outside the digit grouping.
  EXPECT_EQ(co_appearance_line({"Ann", "Bo", -1234}), "Ann + Bo: -1,234 co-appearances");

  // Years of zero or below are ignored: {2021, 0} leaves one year and no dash, and the last case
  // spans 2019 to 2023 whatever the order.
  EXPECT_EQ(year_range_text({0, 0}), std::nullopt);
  EXPECT_EQ(year_range_text({2021, 0}), "2021");
  EXPECT_EQ(year_range_text({2019, 2023, 2021, -5}), "2019\u20132023");

  // The two time rows fold into one entry placed last, although they come before the voice row: 2
  // sources, 30 + 10 = 40 entries, and the one known year. The row with a blank name falls back on
  // its kind, "voice".
  const std::vector<SourceListingRow> rows = {
      {"photos", "Camera roll", 1200, 0, 2019, 2023},
      {"time", "time logs", 30, 30, 2021, 2021},
      {"time", "Work log", 10, 10, std::nullopt, std::nullopt},
      {"voice", "", 1, 0, std::nullopt, std::nullopt},
  };
  EXPECT_EQ(
      sources_based_on_text(rows, {}),
      "Camera roll (2019\u20132023, 1,200 items), voice (1 item), Time logs (2021, 2 sources, 40 entries)");
  EXPECT_EQ(sources_based_on_text({{"time", "Log", 1, 1, std::nullopt, std::nullopt}}, {}),
            "Time logs (1 source, 1 entry)");
  // Without rows the totals are used instead, leaving out those that are zero; with no totals
  // either, a fixed sentence is returned.
  EXPECT_EQ(sources_based_on_text({}, {}), "No sources indexed yet.");
  EXPECT_EQ(sources_based_on_text({}, {.media = 5}), "5 photos.");
  EXPECT_EQ(sources_based_on_text({}, {.media = 1234, .voice_memos = 2, .time_entries = 3}),
            "1,234 photos, 2 voice memos, 3 time entries.");

  EXPECT_EQ(missing_sources_text({1, 1, 1, 1, 1}), std::nullopt);
  // Photos are not named among the missing even when `media` is 0, as the next case shows too.
  EXPECT_EQ(missing_sources_text({}), "voice memos, time logs, people, places.");
  EXPECT_EQ(missing_sources_text({.media = 0, .voice_memos = 3, .time_entries = 0, .people = 2, .places = 0}),
            "time logs, places.");
}

}  // namespace
}  // namespace tavrin::desktop::life
