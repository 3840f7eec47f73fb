/*
 * Pins how one party file becomes a PartyRecord: which value a key falls back to, which sentence a
 * fault gives and in what order, and which line a log or business case fault is put on. The tests
 * build small texts and hand them to parse_party_record or to a single field reader. They mostly
 * compare the full list of messages, so an extra, missing or reordered problem fails as well.
 */
#include "decisions/other_editions/naf_records/party_record.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "decisions/other_editions/naf_records/record_test_support.h"

namespace tavrin::decisions {
namespace {

using record_tests::dated;
using record_tests::messages;

constexpr std::string_view kPartyPath = "Notes/brimlo/maps/acme/parties/ada.md";

RecordText party(std::string_view frontmatter, std::string_view body = "") {
  return {std::string(kPartyPath), fmt::format("---\nrecord: party\n{}---\n{}", frontmatter, body)};
}

// With these four keys a record parses without a problem, so whatever a case reports comes from
// the lines it adds.
constexpr std::string_view kWhole = "who: ada\nkind: customer\nsector: organic\nidentity: self\n";

TEST(PartyRecord, AnEmptyFileFallsBackWithFiveProblemsInOrder) {
  Problems problems;
  const PartyRecord p = parse_party_record({std::string(kPartyPath), ""}, growth_map_scheme(), problems);
  EXPECT_EQ(p.slug, "ada");
  EXPECT_EQ(p.who, "ada");
  EXPECT_EQ(p.file, kPartyPath);
  EXPECT_EQ(p.kind, "unknown");
  EXPECT_EQ(p.sector, "unknown");
  EXPECT_EQ(p.identity, "unknown");
  // A missing `value` is no fault: the amounts keep their defaults in silence.
  EXPECT_EQ(p.amounts, Amounts{});
  EXPECT_EQ(messages(problems),
            (std::vector<std::string>{"no `record: party`", "no `who`: which who/ file is this?", "no `kind`",
                                      "no `sector`", "no `identity`"}));
  for (const auto& problem : problems) {
    EXPECT_EQ(problem.file, kPartyPath);
    EXPECT_FALSE(problem.line);
  }
}

TEST(PartyRecord, ReadsKeysAndReportsEachFault) {
  struct Case {
    std::string extra;
    const MapScheme* scheme;
    std::vector<std::string> problems;
  };
  // An unreadable value counts as absent in the checks after it: `about 1200` gives no number, so
  // `value: paying` is also reported for lacking an amount. `TRUE` is a readable answer and leaves
  // only the question about the step, while `Maybe` is quoted back in lower case.
  const Case cases[] = {
      {"", &growth_map_scheme(), {}},
      {"ring: 5\n", &growth_map_scheme(), {"`ring:` is ignored: the ring is computed from the log"}},
      {"value: paying\namount: about 1200\n",
       &growth_map_scheme(),
       {"`amount: about 1200` is not a number", "`value: paying` with no `amount`"}},
      {"value: commercial\n", &growth_map_scheme(), {"`value: commercial` with no `amount`"}},
      {"value: priceless\n",
       &growth_map_scheme(),
       {"`value: priceless` is not one of free, paying, commercial, unknown"}},
      {"next_step_talk: Maybe\nnext_step: call\n",
       &growth_map_scheme(),
       {"`next_step_talk: maybe` is `yes` or `no`"}},
      {"next_step_by: robot\nnext_step: call\n",
       &growth_map_scheme(),
       {"`next_step_by: robot` is `person`, `agent` or `them`"}},
      {"next_step_talk: TRUE\n",
       &growth_map_scheme(),
       {"`next_step_talk` with no `next_step`: which step is it about?"}},
      {"due: soon\nnot_now: 2025-13-01\n",
       &growth_map_scheme(),
       {"`due: soon` is not YYYY-MM-DD", "`not_now: 2025-13-01` is not YYYY-MM-DD"}},
  };
  for (const auto& c : cases) {
    Problems problems;
    parse_party_record(party(std::string(kWhole) + c.extra), *c.scheme, problems);
    EXPECT_EQ(messages(problems), c.problems) << c.extra;
  }
}

TEST(PartyRecord, SectorsAreReadAgainstTheScheme) {
  struct Case {
    std::string_view sector;
    std::string want;
    std::vector<std::string> problems;
  };
  // The test quotes the value in the file text so that the spaces around ` Organic ` belong to it.
  // Case and outer spaces do not matter for the match, but the message repeats the word as
  // written.
  const Case cases[] = {
      {"Brand", "audience", {"`sector: Brand` is now `audience`"}},
      {" Organic ", "organic", {}},
      {"Sales",
       "unknown",
       {"`sector: Sales` is not one of organic, audience, team, referrals, partner_sales, paid"}},
  };
  for (const auto& c : cases) {
    Problems problems;
    const PartyRecord p = parse_party_record(
        party(fmt::format("who: ada\nkind: customer\nsector: \"{}\"\nidentity: ours\n", c.sector)),
        growth_map_scheme(), problems);
    EXPECT_EQ(p.sector, c.want) << c.sector;
    EXPECT_EQ(messages(problems), c.problems) << c.sector;
  }
  Problems problems;
  EXPECT_EQ(read_sector(party("sector: organic\n"), life_map_scheme(), problems), "unknown");
  EXPECT_EQ(messages(problems),
            (std::vector<std::string>{
                "`sector: organic` is not one of family, friends, work, neighbourhood, elsewhere"}));
}

TEST(PartyRecord, AmountsAndNextStepsAreRead) {
  Problems problems;
  const PartyRecord p = parse_party_record(
      party(fmt::format("{}value: paying\namount: 1 200\nplan: studio\ncurrency: EUR\nper: month\nowner: bo\n"
                        "next_step: send terms\nnext_step_talk: no\nnext_step_by: You\ndue: 2025-03-01\n"
                        "not_now: 2025-06-01\n",
                        kWhole)),
      growth_map_scheme(), problems);
  // front() needs a problem to be there. The streamed part is evaluated only when the check fails,
  // and then the list is not empty.
  EXPECT_TRUE(problems.empty()) << messages(problems).front();
  // The space in `1 200` groups digits and does not end the number.
  EXPECT_EQ(p.amounts, (Amounts{"paying", 1200.0, "studio", "EUR", "month"}));
  EXPECT_EQ(p.owner, "bo");
  EXPECT_EQ(p.next_step, "send terms");
  EXPECT_EQ(p.next_step_talk, "no");
  EXPECT_EQ(p.next_step_by, "person");
  EXPECT_EQ(p.due, "2025-03-01");
  EXPECT_EQ(p.not_now, "2025-06-01");

  // "You" without a step is still a person, with the question which step it is about.
  problems.clear();
  EXPECT_EQ(read_next_step_by(party("next_step_by: You\n"), problems), "person");
  EXPECT_EQ(messages(problems),
            (std::vector<std::string>{"`next_step_by` with no `next_step`: which step is it about?"}));
  problems.clear();
  // An underscore groups digits too, and an amount without a `value` key is no fault.
  EXPECT_EQ(read_amounts(party("amount: 1_250.5\n"), problems).amount, 1250.5);
  EXPECT_TRUE(problems.empty());
}

TEST(BusinessCaseLine, NeedsACitationOrTheAssumptionMarker) {
  struct Case {
    std::string_view line;
    std::string text;
    bool assumption;
    bool cited;
    std::string error;
  };
  // The marker is stripped from the claim even when doubled, and also when a citation follows it.
  // A line of nothing but the marker is left with an empty text and refused. A fault in the
  // citation comes back as its own sentence.
  const Case cases[] = {
      {"- agencies pay for seats (assumption)", "agencies pay for seats", true, false, ""},
      {"* they budget 2k a month \u2014 source: mail: budget thread", "they budget 2k a month", false, true,
       ""},
      {"- they grow (assumption) \u2014 source: said: Ana", "they grow", true, true, ""},
      {"- x (assumption)(assumption)", "x", true, false, ""},
      {"- agencies pay for seats", "", false, false,
       "business case: `agencies pay for seats` is neither cited (\u2014 source: \u2026) nor marked "
       "(assumption)"},
      {"- (assumption)", "", false, false, "an empty business case line"},
      {"- a claim \u2014 source: url: page", "", false, false,
       "a `url:` source needs `(read YYYY-MM-DD)`: a page changes"},
  };
  for (const auto& c : cases) {
    const auto got = parse_business_case_line(c.line);
    if (!c.error.empty()) {
      // ASSERT ends the test here because the next line reads error(), which only a failed result
      // has.
      ASSERT_FALSE(got) << c.line;
      EXPECT_EQ(got.error().to_string(), c.error);
      continue;
    }
    ASSERT_TRUE(got) << c.line << ": " << got.error().to_string();
    EXPECT_EQ(got->text, c.text);
    EXPECT_EQ(got->assumption, c.assumption) << c.line;
    EXPECT_EQ(got->source.has_value(), c.cited) << c.line;
  }
}

TEST(PartyRecord, ReadsLogAndBusinessCaseWithLineNumbers) {
  Problems problems;
  const PartyRecord p = parse_party_record(
      party(kWhole,
            "## Log\n\n- 2025-01-10 \u00B7 met \u00B7 at the fair \u2014 source: said: Bo\n"
            "- 2025-01-11 \u00B7 lunched \u00B7 x \u2014 source: said: Bo\n"
            "## Business case\n\n- seats sell (assumption)\nnot an item\n- seats sell\n"),
      growth_map_scheme(), problems);
  ASSERT_EQ(p.log.size(), 1u);
  EXPECT_EQ(p.log[0].line, 10u);
  ASSERT_EQ(p.business_case.size(), 1u);
  EXPECT_EQ(p.business_case[0].line, 14u);
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems[0].line, 11u);
  EXPECT_EQ(problems[1].line, 16u);
  EXPECT_FALSE(party_never_contacted(p));
}

TEST(PartyRecord, SlugDropsOnlyAnMdEnding) {
  Problems problems;
  EXPECT_EQ(parse_party_record({"m/parties/bob.markdown", ""}, growth_map_scheme(), problems).slug,
            "bob.markdown");
  // A backslash ends the folder part like a slash, and only the final `.md` goes, not everything
  // from the first dot.
  EXPECT_EQ(parse_party_record({"m\\parties\\bo.b.md", ""}, growth_map_scheme(), problems).slug, "bo.b");
}

TEST(PartyRecord, NeverContactedLooksForContactEventsOnly) {
  PartyRecord p;
  EXPECT_TRUE(party_never_contacted(p));
  p.log.push_back(dated("2025-01-01", "visited"));
  // Events are compared as written, so `Met` with a capital is no contact; `visited` is none in
  // any spelling.
  p.log.push_back(dated("2025-01-02", "Met"));
  EXPECT_TRUE(party_never_contacted(p));
  p.log.push_back(dated("2025-01-03", "posted"));
  EXPECT_FALSE(party_never_contacted(p));
}

}  // namespace
}  // namespace tavrin::decisions
