/*
 * Pins the small texts and choices at their edges. Most tests are tables or short calls in which
 * neighbouring cases differ by one step, so that a moved limit shows up at once. The time and the
 * current month are passed in as fixed values, so the results do not depend on the day the tests
 * run.
 */
#include "decisions/wording/small_texts.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tavrin::decisions {
namespace {

TEST(SmallTexts, StartedAgoBands) {
  const std::uint64_t now = 1'000'000;
  // Seconds since the start and the expected label, with both sides of each band's limit. The
  // minus sign stands for a start after `now`.
  const std::pair<std::int64_t, const char*> cases[] = {
      {-60, "just started"},       {0, "just started"},     {89, "just started"},
      {90, "1 min ago"},           {3599, "59 min ago"},    {3600, "about an hour ago"},
      {7199, "about an hour ago"}, {7200, "2 hours ago"},   {172799, "47 hours ago"},
      {172800, "2 days ago"},      {864000, "10 days ago"},
  };
  for (const auto& [elapsed, text] : cases)
    EXPECT_EQ(started_ago_label(static_cast<std::uint64_t>(static_cast<std::int64_t>(now) - elapsed), now),
              text)
        << elapsed;
  EXPECT_EQ(started_ago_label(std::nullopt, now), "started at an unknown time");
}

TEST(SmallTexts, ReportPreviewItemsEndWithTheVersionOnce) {
  // Without any content line the version line is left out as well, so the preview is empty and not
  // a single line.
  EXPECT_TRUE(report_preview_items(nlohmann::json::object()).empty());
  EXPECT_TRUE(report_preview_items(nlohmann::json("text")).empty());
  // The description given twice (once inside the metadata) is listed once, the first time.
  auto items = report_preview_items(nlohmann::json::parse(
      R"({"description":"It froze","metadata":{"description":"Again","os_version":"12"}})"));
  std::vector<std::string> whats;
  for (const ReportItem& i : items) whats.push_back(i.what);
  EXPECT_EQ(whats, (std::vector<std::string>{"What you typed", "Which version of your operating system",
                                             "Which version you are running, and on what"}));
  // The version line is the last one and carries no detail.
  EXPECT_EQ(items.back().detail, std::nullopt);
}

TEST(SmallTexts, MoneySetChoicesPutTheHouseholdFirst) {
  // "Zoo" and "zoo" are equal once lower-cased, so their slugs decide and "a" comes before "b".
  // The set without a slug and the second "b" must both disappear.
  const std::vector<SetSummary> sets = {{"b", "Zoo", std::nullopt},
                                        {"a", "zoo", "Ann"},
                                        {"", "Any", std::nullopt},
                                        {"c", "apple", std::nullopt},
                                        {"b", "Again", std::nullopt}};
  const auto choices = money_set_choices(sets, "Household");
  std::vector<std::string> slugs;
  for (const SetSummary& s : choices) slugs.push_back(s.slug);
  EXPECT_EQ(slugs, (std::vector<std::string>{"", "c", "a", "b"}));
  EXPECT_EQ(choices[0].name, "Household");
  EXPECT_EQ(choices[0].recipient, std::nullopt);
  // Shows that the first set with slug "b" was kept and not the later "Again".
  EXPECT_EQ(choices[3].name, "Zoo");
  EXPECT_TRUE(money_set_choices({}, "Household").empty());
  // The only set has no slug and is dropped, yet the household is still offered because the list
  // was not empty.
  EXPECT_EQ(money_set_choices({{"", "Any", std::nullopt}}, "Household").size(), 1u);
}

TEST(SmallTexts, ListInWords) {
  using Items = std::vector<std::string>;
  EXPECT_EQ(list_in_words({}, ", ", " and ", ", and "), "");
  EXPECT_EQ(list_in_words(Items{"Node.js"}, ", ", " and ", ", and "), "Node.js");
  EXPECT_EQ(list_in_words(Items{"a", "b"}, ", ", " and ", ", and "), "a and b");
  EXPECT_EQ(list_in_words(Items{"a", "b", "c"}, ", ", " and ", ", and "), "a, b, and c");
  // Three unlike joining texts show which one is used where: "; " between the first items, " & "
  // before the last, and "+" not at all.
  EXPECT_EQ(list_in_words(Items{"a", "b", "c", "d"}, "; ", "+", " & "), "a; b; c & d");
  // Empty items keep their place.
  EXPECT_EQ(list_in_words(Items{"", "b", ""}, ",", "+", "/"), ",b/");
}

TEST(SmallTexts, MoreCountText) {
  // The smallest 64-bit number is included because its positive counterpart does not fit the type,
  // so it cannot simply be negated before grouping.
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "+ 0 more"},          {999, "+ 999 more"},
      {1000, "+ 1,000 more"},   {1234567, "+ 1,234,567 more"},
      {-1000, "+ -1,000 more"}, {INT64_MIN, "+ -9,223,372,036,854,775,808 more"},
  };
  for (const auto& [n, want] : cases) EXPECT_EQ(more_count_text(n), want) << n;
}

TEST(SmallTexts, ShiftMonth) {
  struct Case {
    const char* period;
    std::int64_t months;
    const char* want;
  };
  // Texts that are not a month come back as they were. "+2026-+3" is read as a month and returned
  // in the plain form, "0000-01" steps back to year -1, and the largest shift overflows and leaves
  // the period alone.
  const Case cases[] = {
      {"2025-12", 1, "2026-01"},  {"2026-01", -12, "2025-01"}, {"2024-01", -1, "2023-12"},
      {"2026-13", 1, "2026-13"},  {"202601", 1, "202601"},     {"2026-00", 1, "2026-00"},
      {"2026-x1", 1, "2026-x1"},  {"0000-01", -1, "-001-12"},  {"0005-03", 0, "0005-03"},
      {"+2026-+3", 1, "2026-04"}, {"2026--3", 1, "2026--3"},   {"2026-03", INT64_MAX, "2026-03"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shift_month(c.period, c.months), c.want) << c.period << " " << c.months;
}

TEST(SmallTexts, StoryMonth) {
  // Sets only the first count, the one by which months are compared; the others stay 0.
  auto month = [](const char* period, std::uint32_t first) { return StoryMonth{period, {first, 0, 0}}; };
  // The bar is twice 4, so 30 stands out. In the next case 7 misses the minimum of 10, and in the
  // one after it 30 misses twice 20.
  EXPECT_EQ(choose_story_month({month("2026-02", 4), month("2025-06", 30)}, "2026-03"), "2025-06");
  EXPECT_EQ(choose_story_month({month("2026-02", 4), month("2025-06", 7)}, "2026-03"), "2026-02");
  EXPECT_EQ(choose_story_month({month("2026-02", 20), month("2025-06", 30)}, "2026-03"), "2026-02");
  // Last month has nothing: the busiest stands out against 1 when it has 10 or more.
  EXPECT_EQ(choose_story_month({month("2025-09", 10), month("2025-11", 2)}, "2026-03"), "2025-09");
  // 9 is below 10, so no month stands out. Last month is not in the list either, which leaves the
  // newest recent one.
  EXPECT_EQ(choose_story_month({month("2025-09", 9), month("2025-11", 2)}, "2026-03"), "2025-11");
  // Equal counts: the later period wins.
  EXPECT_EQ(choose_story_month({month("2025-05", 40), month("2025-09", 40)}, "2026-03"), "2025-09");
  // Only this month or later: none; only older than a year: the newest of them.
  EXPECT_EQ(choose_story_month({month("2026-03", 50), month("2026-04", 5)}, "2026-03"), std::nullopt);
  // The year before "2026-03" begins with "2025-03", so both months are older and the counts no
  // longer matter: the later period wins over 50.
  EXPECT_EQ(choose_story_month({month("2024-01", 50), month("2024-11", 5)}, "2026-03"), "2024-11");
  // Months without content do not count.
  EXPECT_EQ(choose_story_month({StoryMonth{"2026-02", {0, 0, 0}}}, "2026-03"), std::nullopt);
  // Any of the three counts makes content, so a month whose first count is 0 can still be opened.
  EXPECT_EQ(choose_story_month({StoryMonth{"2026-02", {0, 3, 0}}}, "2026-03"), "2026-02");
}

}  // namespace
}  // namespace tavrin::decisions
