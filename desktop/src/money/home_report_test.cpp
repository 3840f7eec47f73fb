/*
 * Hands home_report inputs built in memory and compares the JSON it answers, so no vault or round
 * file is needed. Each test fills only the fields its part of the answer rests on: the report's
 * text for sections, the list of written reports and the selected one for the shelf, the joint
 * reports, or a round's text for coverage and sources. Small helpers make the starting inputs,
 * flatten the shelf into comparable pairs and wrap source rows in a round. Expected values are
 * whole sentences and lists, so a changed word or order fails here.
 */
#include "money/home_report.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "money/money_home.h"

namespace tavrin::desktop::money {
namespace {

using json = nlohmann::json;

// The locale is set here because titles, month names and coverage sentences are all compared as
// English words; a test that wants German replaces it afterwards.
HomeInputs report_inputs() {
  HomeInputs in;
  in.locale = {"en", std::nullopt};
  return in;
}

TEST(HomeReport, SectionsWithTheTableWhereItStands) {
  HomeInputs in = report_inputs();
  // The lines between the two `---` are front matter and must not reach the title or a section.
  // The table stands between two paragraphs so that `before` and `after` can be told apart.
  in.report_text =
      "---\nperiod: 2025-03\n---\n# March 2025\n\nIntro.\n\n## What happened\n\nRent went up.\n\n"
      "## By group\n\nBefore the table.\n\n| group | figure | why |\n|---|---|---|\n"
      "| Food | 412 | **the weekly shop** |\n| Home | 1 200 | rent, water, power and the internet |\n"
      "| Fun | 30 | `************************` |\n\nAfter the table.\n\n## Next\n\nMore.\n";
  const json report = home_report(in)["report"];
  EXPECT_EQ(report["title"], "March 2025");
  // A title that is the period's key reads in words; any other stays as written.
  const auto title_of = [&](std::string_view heading, decisions::UiLocale locale) {
    // A fresh input for each title, so `in` keeps the long report.
    HomeInputs other = report_inputs();
    other.locale = std::move(locale);
    other.report_text = "# " + std::string(heading) + "\n\nText.\n";
    return home_report(other)["report"]["title"];
  };
  EXPECT_EQ(title_of("2025-03", {"en", std::nullopt}), "March 2025");
  EXPECT_EQ(title_of("2025-03", {"de", std::nullopt}), "März 2025");
  EXPECT_EQ(title_of("2025-Q1", {"en", std::nullopt}), "Q1 2025");
  EXPECT_EQ(title_of("A calm month", {"en", std::nullopt}), "A calm month");
  // Only a minimum: the three `##` headings must be there, and whether the intro makes a section
  // of its own is left open.
  ASSERT_GE(report["sections"].size(), 3u);
  const json* by_group = nullptr;
  for (const json& s : report["sections"]) {
    if (s["heading"] == "By group") {
      by_group = &s;
      continue;
    }
    // A section with no table leaves `after` and `door` out instead of giving them as null, so the
    // member count is what shows it.
    EXPECT_EQ(s.size(), 2u) << s.dump();  // heading and before only
  }
  ASSERT_NE(by_group, nullptr);
  EXPECT_EQ((*by_group)["before"], "Before the table.");
  EXPECT_EQ((*by_group)["after"], "After the table.");
  // Three headers but two flags in `text_columns` below: the first column names the row and is not
  // judged. For `why`, "rent, water, power and the internet" has six words, and that one cell
  // makes the whole column text although "the weekly shop" has only three.
  EXPECT_EQ((*by_group)["door"]["header"], (json{"group", "figure", "why"}));
  EXPECT_EQ((*by_group)["door"]["rows"][0], (json{"Food", "412", "**the weekly shop**"}));
  // Figures are no text; five words are, and a cell of markers only is empty.
  EXPECT_EQ((*by_group)["door"]["text_columns"], (json{false, true}));

  in.report_text = "# Prose\n\n## Only words\n\nNo table 1.\n";
  const json plain = home_report(in)["report"];
  EXPECT_EQ(plain["sections"][0], (json{{"heading", "Only words"}, {"before", "No table 1."}}));
  // With no report text the member is null, not an object with empty sections.
  in.report_text.reset();
  EXPECT_EQ(home_report(in)["report"], nullptr);
}

// The cases stand on both sides of two limits. Five words are text and four are not; the five-word
// cell has only 23 characters, so the words alone decide it. By length, 25 characters are text and
// 24 are not, and a count of bytes would wrongly take the 48-byte cell for text.
TEST(HomeReport, TextColumnsByLengthAndWords) {
  struct Case {
    std::string cell;
    bool text;
  };
  const Case cases[] = {
      {"1 200", false},
      {"one two three four five", true},
      {"one two three four", false},
      {"abcdefghijklmnopqrstuvwxy", true},  // 25 characters
      {"åäöåäöåäöåäöåäöåäöåäöåäö", false},  // 24 characters, 48 bytes
      {"******************************", false},
  };
  for (const Case& c : cases) {
    HomeInputs in = report_inputs();
    // The last row is one cell short, so the flag has to be worked out without a second cell in
    // every row.
    in.report_text = "## T\n\n| a | b |\n|---|---|\n| x | " + c.cell + " |\n| y |\n";
    EXPECT_EQ(home_report(in)["report"]["sections"][0]["door"]["text_columns"], (json{c.text})) << c.cell;
  }
}

// Flattens each group to its year and "slug=word" texts in the order given, so a comparison checks
// the sorting too. The year stays JSON because the group of rolling windows has null there.
std::vector<std::pair<json, std::vector<std::string>>> shelf_of(const json& shelf) {
  std::vector<std::pair<json, std::vector<std::string>>> out;
  for (const json& g : shelf) {
    std::vector<std::string> items;
    for (const json& i : g["items"])
      items.push_back(i["slug"].get<std::string>() + "=" + i["word"].get<std::string>());
    out.emplace_back(g["year"], items);
  }
  return out;
}

TEST(HomeReport, Shelf) {
  HomeInputs in = report_inputs();
  // The quarter and the year come after the months here, so the order expected below cannot simply
  // be the order of the input.
  in.reports = {"12m-2025-03", "6m-2025-03", "2025-03", "2025-02", "2024-12", "2025-Q1", "2025"};
  in.selected = "2025-03";
  json shelf = home_report(in)["shell"];
  using Shelf = std::vector<std::pair<json, std::vector<std::string>>>;
  // "2025-03" is missing because it is the one shown. "2025" is no item either: it turns into
  // `year_written` of its group, while 2024 has a month but no yearly report.
  EXPECT_EQ(shelf_of(shelf),
            (Shelf{{nullptr, {"12m-2025-03=12 months to March 2025", "6m-2025-03=6 months to March 2025"}},
                   {"2025", {"2025-Q1=Q1", "2025-02=Feb"}},
                   {"2024", {"2024-12=Dec"}}}));
  EXPECT_EQ(shelf[1]["year_written"], true);
  EXPECT_EQ(shelf[2]["year_written"], false);

  // Now the yearly report is the one shown, so `year_written` falls to false and March comes back
  // among the items.
  in.selected = "2025";
  shelf = home_report(in)["shell"];
  EXPECT_EQ(shelf[1]["year"], "2025");
  EXPECT_EQ(shelf[1]["year_written"], false);
  EXPECT_EQ(shelf_of(shelf)[1].second,
            (std::vector<std::string>{"2025-Q1=Q1", "2025-03=Mar", "2025-02=Feb"}));

  // The month's name as the locale writes it alone.
  in.locale = {"de", std::nullopt};
  EXPECT_EQ(home_report(in)["shell"][1]["items"][1]["word"], "Mär");

  // The only report is the one shown, which leaves no groups: an empty array, not null.
  in.reports = {"12m-2025-03"};
  in.selected = "12m-2025-03";
  EXPECT_EQ(home_report(in)["shell"], json::array());
}

TEST(HomeReport, JointReports) {
  HomeInputs in = report_inputs();
  in.joints = {"2025", "2025-03"};
  // The joint report being shown is left out, and the other one's slug gains the "joint-" prefix
  // while `period` keeps the bare key.
  in.selected = in.selected_joint = "2025";
  EXPECT_EQ(home_report(in)["also"],
            (json{{{"slug", "joint-2025-03"}, {"period", "2025-03"}, {"word", "Together, March 2025"}}}));
}

// `rows` are whole table lines, each with four cells and its own line end, since they are appended
// straight under the table's head.
std::string round_with_sources(std::string_view rows) {
  return "---\nstatus: done\n---\n\n## Sources\n\n| source | rows | window | status |\n|---|---|---|---|\n" +
         std::string(rows);
}

TEST(HomeReport, CoverageAndSources) {
  struct Case {
    const char* why;
    std::string sources;
    std::vector<std::string> coverage;
  };
  // The shown month runs from 1 to 31 March. A Card window of 20 March to 2 April lacks only the
  // start, so it gives one note; read to 31 December from 1 January it lacks nothing and gives
  // none. A source is named as soon as there are two, and one that falls short at both ends gets a
  // single sentence instead of two. An empty window gives no note.
  const Case cases[] = {
      {"one source late in the month",
       "| Card | 40 | 2025-03-20 to 2025-04-02 | read |\n",
       {"Nothing before 20 Mar 2025 was read, so this report starts there."}},
      {"two sources",
       "| Card | 40 | 2025-03-20 to 2025-04-02 | read |\n| Bank | 12 | 2025-03-01 to 2025-03-10 | read |\n",
       {"Card was read from 20 Mar 2025, so this report has nothing from it before then.",
        "Bank was read until 10 Mar 2025, so this report has nothing from it after then."}},
      {"a source inside both ends",
       "| Card | 40 | 2025-01-01 to 2025-12-31 | read |\n"
       "| Bank | 12 | 2025-03-16 to 2025-03-15 | read |\n",
       {"Only 16 Mar 2025 to 15 Mar 2025 was read from Bank, so this report lacks the rest of it."}},
      {"no window", "| Card | 40 | | read |\n", {}},
  };
  for (const Case& c : cases) {
    HomeInputs in = report_inputs();
    in.selected = "2025-03";
    in.round_text = round_with_sources(c.sources);
    const json v = home_report(in);
    std::vector<std::string> got;
    for (const json& n : v["coverage"]) got.push_back(n);
    EXPECT_EQ(got, c.coverage) << c.why;
  }
  HomeInputs in = report_inputs();
  in.round_text = round_with_sources(
      "| Card | 40 | 2025-03-01 to 2025-03-31 | read |\n| Bank | 12 card rows | | |\n| Mail | | | signed out "
      "|\n");
  const json unselected = home_report(in);
  EXPECT_EQ(unselected["coverage"], json::array());  // nothing selected
  // A bare number gains the word "rows", a count that already has words stays as written, and an
  // empty count falls back to the status, here "signed out". The sources are listed even though no
  // period is selected.
  EXPECT_EQ(unselected["read"],
            (json{{{"source", "Card"}, {"count", "40 rows"}, {"window", "1 Mar 2025 to 31 Mar 2025"}},
                  {{"source", "Bank"}, {"count", "12 card rows"}, {"window", ""}},
                  {{"source", "Mail"}, {"count", "signed out"}, {"window", ""}}}));
}

}  // namespace
}  // namespace tavrin::desktop::money
