/*
 * Runs read_bet on bet files built in memory and compares both the messages and the returned Bet.
 * bet_text supplies a complete live bet with one line swapped, so a case can show what a single
 * key changes. The first test expects the complete bet to read without problems; the second goes
 * through a table of altered texts, each with its full list of messages and, where the stored
 * value matters, a check on the Bet.
 */
#include "decisions/other_editions/naf_records/bet_record.h"

#include <gtest/gtest.h>

#include <functional>

#include <fmt/format.h>

#include "decisions/other_editions/naf_records/record_test_support.h"

namespace tavrin::decisions {
namespace {

// No such file has to exist: read_bet copies the path into the Bet and into its problems, and
// takes the slug as a separate argument instead of deriving it from the path.
constexpr std::string_view kBetPath = "Notes/brimlo/maps/acme/bets/newsletter-swap.md";

// A complete live bet, with one key's line replaced (an empty replacement drops the key).
std::string bet_text(std::string_view key = "", std::string_view line = "") {
  // There is no verdict line among these, so a case that needs one adds it as a second line in its
  // replacement for `status`.
  const std::string_view lines[] = {
      "record: bet\n",
      "title: Newsletter swap\n",
      "sector: partner_sales\n",
      "stage: finds\n",
      "status: live\n",
      "curve: step\n",
      "probability: 0.7\n",
      "started: 2026-03-01\n",
      "hypothesis: swaps work\n",
      "metric: signups\n",
      "baseline: 10 a week\n",
      "effect: +20 a week\n",
      "review: [2026-04-01, \"2026-05-01\"]\n",
      "stop: no signups by May\n",
  };
  std::string out = "---\n";
  // The colon makes the whole key match, so `st` would not hit `stage` or `stop`. The replacement
  // goes in as given and must end with its own newline, or the following key would run into it. A
  // key that is not in the list changes nothing, and the case would then read the complete bet.
  for (std::string_view l : lines)
    out += !key.empty() && l.starts_with(fmt::format("{}:", key)) ? std::string(line) : std::string(l);
  return out + "---\nWe swap mentions with a friendly newsletter.\n";
}

TEST(ReadBet, CompleteBetReadsWithoutProblems) {
  Problems problems;
  const Bet bet = read_bet(kBetPath, "newsletter-swap", bet_text(), problems);
  EXPECT_EQ(problems, Problems{});
  // The expected Bet is filled by position, so its values must follow the member order of the
  // struct. The second review date is expected without the quotes it has in the text, and the last
  // value is the verdict that the text lacks.
  EXPECT_EQ(bet, (Bet{"newsletter-swap",
                      std::string(kBetPath),
                      "Newsletter swap",
                      "partner_sales",
                      "finds",
                      "live",
                      "step",
                      0.7,
                      {"2026-04-01", "2026-05-01"},
                      std::nullopt}));
}

TEST(ReadBet, EachFaultReportedAndWhatWasWrittenKept) {
  struct Case {
    std::string_view name;
    std::string text;
    std::vector<std::string> problems;
    // The default does nothing, so a row that is only about its messages can leave the check out.
    std::function<void(const Bet&)> check = [](const Bet&) {};
  };
  // Messages are compared word for word, so a new wording, another accepted value or a different
  // order of checks in read_bet needs a matching edit here. The row without frontmatter pins that
  // order: the record key, the required keys, the choice fields, then the probability. It expects
  // no message on date format or verdict, because those checks need a written value or a `done`
  // status.
  const Case cases[] = {
      {"probability 70%",
       bet_text("probability", "probability: 70%\n"),
       {"`probability: 70%` is not a number from 0 to 1"},
       [](const Bet& b) { EXPECT_EQ(b.probability, std::nullopt); }},
      {"probability 1.5",
       bet_text("probability", "probability: 1.5\n"),
       {"`probability: 1.5` is not a number from 0 to 1"}},
      {"probability nan",
       bet_text("probability", "probability: nan\n"),
       {"`probability: nan` is not a number from 0 to 1"}},
      {"probability 0 and 1 stand",
       bet_text("probability", "probability: 1\n"),
       {},
       [](const Bet& b) { EXPECT_EQ(b.probability, 1.0); }},
      {"no probability",
       bet_text("probability", ""),
       {"the bet has no `probability:` (0 to 1: the chance it works at all)"}},
      {"status Live",
       bet_text("status", "status: Live\n"),
       {"`status: Live` is not one of live, done, stopped"},
       [](const Bet& b) { EXPECT_EQ(b.status, "Live"); }},
      {"done without verdict",
       bet_text("status", "status: done\n"),
       {"a done bet needs `verdict:` (worked | nothing | too_early | could_not_measure | learned)"}},
      {"done with an unknown verdict",
       bet_text("status", "status: done\nverdict: great\n"),
       {"`verdict: great` is not one of worked, nothing, too_early, could_not_measure, learned"}},
      {"done with a verdict",
       bet_text("status", "status: done\nverdict: learned\n"),
       {},
       [](const Bet& b) { EXPECT_EQ(b.verdict, "learned"); }},
      {"stopped without verdict", bet_text("status", "status: stopped\n"), {}},
      {"a live bet keeps its verdict unchecked",
       bet_text("status", "status: live\nverdict: soon\n"),
       {},
       [](const Bet& b) { EXPECT_EQ(b.verdict, "soon"); }},
      {"review: []",
       bet_text("review", "review: []\n"),
       {},
       [](const Bet& b) { EXPECT_TRUE(b.review.empty()); }},
      {"a blank review",
       bet_text("review", "review: \"  \"\n"),
       {"the bet has no `review:` (growth-plan \u00A7 Bets)"}},
      {"a bare list with a bad month",
       bet_text("review", "review: 2026-13-01, '2026-05-01',\n"),
       {"review date `2026-13-01` is not YYYY-MM-DD"},
       [](const Bet& b) {
         // Two entries, not three: the trailing comma adds none, the single quotes are gone, and
         // the date with month 13 is kept although it was reported.
         EXPECT_EQ(b.review, (std::vector<std::string>{"2026-13-01", "2026-05-01"}));
       }},
      {"a single quoted date",
       bet_text("review", "review: \"2026-04-01\"\n"),
       {},
       [](const Bet& b) { EXPECT_EQ(b.review, std::vector<std::string>{"2026-04-01"}); }},
      {"a bad start", bet_text("started", "started: March\n"), {"`started: March` is not YYYY-MM-DD"}},
      {"an empty value counts as absent",
       bet_text("metric", "metric:\n"),
       {"the bet has no `metric:` (growth-plan \u00A7 Bets)"}},
      {"an unknown sector is kept",
       bet_text("sector", "sector: Organic\n"),
       {"`sector: Organic` is not one of organic, audience, team, referrals, partner_sales, paid"},
       [](const Bet& b) { EXPECT_EQ(b.sector, "Organic"); }},
      {"no frontmatter",
       "Just an idea.\n",
       {"a file in bets/ needs `record: bet`", "the bet has no `title:` (growth-plan \u00A7 Bets)",
        "the bet has no `started:` (growth-plan \u00A7 Bets)",
        "the bet has no `hypothesis:` (growth-plan \u00A7 Bets)",
        "the bet has no `metric:` (growth-plan \u00A7 Bets)",
        "the bet has no `baseline:` (growth-plan \u00A7 Bets)",
        "the bet has no `effect:` (growth-plan \u00A7 Bets)",
        "the bet has no `review:` (growth-plan \u00A7 Bets)",
        "the bet has no `stop:` (growth-plan \u00A7 Bets)",
        "the bet has no `sector:` (organic | audience | team | referrals | partner_sales | paid)",
        "the bet has no `stage:` (finds | understands | tries | first_value | pays | stays)",
        "the bet has no `status:` (live | done | stopped)",
        "the bet has no `curve:` (step | linear | exponential | s_curve)",
        "the bet has no `probability:` (0 to 1: the chance it works at all)"},
       [](const Bet& b) {
         // Only the slug and the file are set, since they come from the arguments; the other
         // members must still have their defaults.
         EXPECT_EQ(b, (Bet{"newsletter-swap", std::string(kBetPath)}));
       }},
  };
  for (const Case& c : cases) {
    // A fresh list for each case, because read_bet appends and would otherwise carry messages over
    // from the row before.
    Problems problems;
    const Bet bet = read_bet(kBetPath, "newsletter-swap", c.text, problems);
    // The whole list is compared, so an unexpected extra message fails the case just as a missing
    // one does. An empty list in the table means that the text must be accepted.
    EXPECT_EQ(record_tests::messages(problems), c.problems) << c.name;
    for (const Problem& p : problems) EXPECT_EQ(p.file, kBetPath) << c.name;
    for (const Problem& p : problems) EXPECT_EQ(p.line, std::nullopt) << c.name;
    // The checks in the table don't print which row they belong to. The trace adds the name to
    // their failures until the end of this iteration.
    SCOPED_TRACE(c.name);
    c.check(bet);
  }
}

}  // namespace
}  // namespace tavrin::decisions
