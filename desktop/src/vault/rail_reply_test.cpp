/*
 * Checks the rail from rows through to the exact JSON text, and the sentence on its own. Two
 * helpers build rows and views with plain defaults, so each case spells out just what matters to
 * it. The real decision code runs underneath, which means a change in how it classifies sources or
 * statuses shows up here too.
 */
#include "vault/rail_reply.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tavrin::desktop::vault {
namespace {

// The defaults describe an included, unstaged transaction; a source of nullopt is a row with no
// evidence named.
PeriodLine rail_line(std::optional<std::string> source, std::optional<std::string> status = "included",
                     std::string kind = "transaction", bool staged = false) {
  PeriodLine l;
  l.kind = std::move(kind);
  l.source = std::move(source);
  l.status = std::move(status);
  l.staged = staged;
  return l;
}

PeriodView rail_view(std::string status, std::vector<PeriodLine> rows) {
  PeriodView v;
  v.period_label = "May 2026";
  v.status = std::move(status);
  v.rows = std::move(rows);
  return v;
}

// Thirteen rows go in and eleven are expected to count. Of the four Gmail rows two are tallied,
// and the last two rows differ in nothing but staged.
TEST(PeriodRail, TalliesInTheirOrderWithTheOthersTogether) {
  const RailReply rail = period_rail_reply(rail_view(
      "review",
      {rail_line("Berlin tax office"), rail_line("OP statement"), rail_line("Gmail receipt"),
       rail_line("IMG photo"), rail_line(std::nullopt), rail_line("OP Bank"), rail_line("Card terminal"),
       rail_line("you said so"), rail_line("portal", "asking"), rail_line("Neighbour"),
       rail_line("Gmail", " Excluded "), rail_line("Gmail", "collecting", "deliverable"),
       rail_line("Gmail", "collecting", "deliverable", true)}));
  // The rows above come in a different order from these tallies, so the comparison checks the
  // section order as well as the counts. The last 2 are "Berlin tax office" and "Neighbour", which
  // fit no named section.
  const std::vector<RailTally> want = {
      {"In your photos", 1},     {"Found in your mail", 2}, {"On your card", 1},  {"On your statement", 2},
      {"Sites to sign into", 1}, {"Still looking for", 1},  {"You explained", 1}, {"From somewhere else", 2},
  };
  EXPECT_EQ(rail.tallies, want);
  EXPECT_TRUE(rail.shows_rail);
  EXPECT_EQ(rail.title, "May 2026, so far");
  EXPECT_TRUE(rail.stage_allows);
  // 11 is the sum of the tallies, and 2 is the "On your statement" tally: "OP statement" and "OP
  // Bank".
  EXPECT_EQ(rail.line,
            "11 lines, 2 of them on the statement \u2014 each with what backs it and where that came from.");
}

TEST(PeriodRail, StagesAndEmptyRails) {
  struct Case {
    const char* status;
    const char* title;
    bool allows;
  };
  // An empty status and "running" both count as still collecting, and "SENT" shows that case does
  // not matter.
  for (const Case& c : {Case{"review", "May 2026, so far", true}, Case{"running", "May 2026, so far", true},
                        Case{"", "May 2026, so far", true}, Case{"SENT", "May 2026, in short", false},
                        Case{"done", "May 2026, in short", false}}) {
    const RailReply rail = period_rail_reply(rail_view(c.status, {rail_line("Gmail")}));
    EXPECT_EQ(rail.title, c.title) << c.status;
    EXPECT_EQ(rail.stage_allows, c.allows) << c.status;
  }
  // Every line left off the rail: the rail still shows, with nothing tallied and no sentence.
  const RailReply skipped = period_rail_reply(rail_view("review", {rail_line("Gmail", "excluded")}));
  EXPECT_TRUE(skipped.shows_rail);
  EXPECT_TRUE(skipped.tallies.empty());
  EXPECT_EQ(skipped.line, std::nullopt);
  const auto j = nlohmann::json::parse(period_rail_json(skipped));
  EXPECT_EQ(j["tallies"], nlohmann::json::array());
  EXPECT_TRUE(j["every_line"]["line"].is_null());
  // The whole text is compared because key order is part of the reply, and a parsed comparison
  // would not notice a change in it. With no rows at all shows_rail is false, unlike the skipped
  // case above.
  EXPECT_EQ(
      period_rail_json(period_rail_reply(rail_view("sent", {}))),
      R"({"shows_rail":false,"title":"May 2026, in short","tallies":[],"not_finished_today":{"stage_allows":false,)"
      R"("title":"Not finished today","body":"This usually takes a few days, in the background. Your PC needs to )"
      R"(be awake, not watched."},"every_line":{"title":"Every line, if you want it","line":null,)"
      R"("action":"show me the details"}})");
}

TEST(PeriodRail, TheEveryLineSentence) {
  EXPECT_EQ(every_line_sentence(0, 0), std::nullopt);
  EXPECT_EQ(every_line_sentence(1, 1),
            "1 line, 1 of them on the statement \u2014 each with what backs it and where that came from.");
  EXPECT_EQ(every_line_sentence(12, 3),
            "12 lines, 3 of them on the statement \u2014 each with what backs it and where that came from.");
  EXPECT_EQ(every_line_sentence(1, 0), "1 transaction, each with what backs it and where that came from.");
  // Large counts are written in plain digits, with no thousands separator.
  EXPECT_EQ(every_line_sentence(1234, 0),
            "1234 transactions, each with what backs it and where that came from.");
}

}  // namespace
}  // namespace tavrin::desktop::vault
