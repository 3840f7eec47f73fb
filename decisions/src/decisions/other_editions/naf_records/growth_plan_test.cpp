/*
 * Exercises `growth_plan` on snapshots built in memory, with no files on disk. Helpers supply a
 * map folder that always has its map.md, a baseline that passes both checks and a live bet with a
 * chosen sector and review, so a case spells out little beyond what it tests. Steps and problems
 * are compared as whole ordered lists, so an extra, missing or reordered sentence fails as surely
 * as a changed one.
 */
#include "decisions/other_editions/naf_records/growth_plan.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "decisions/other_editions/naf_records/record_test_support.h"

namespace tavrin::decisions {
namespace {

constexpr std::string_view kPlanFolder = "Notes/brimlo/maps/acme/";

// The step sentences are written out in full here instead of being shared with the code under
// test, so a change of wording there must be repeated here.
const std::string kBaselineTodo =
    "baseline: write baseline.md, the funnel measured stage by stage (growth-plan \u00A71)";
const std::string kOursTodo =
    "baseline: list the person's own accounts, devices and addresses under `## Ours`";
const std::string kResearchTodo =
    "research: write research/message.md, the core message, and the rest of research/ (growth-plan \u00A72)";
const std::string kStrategyTodo =
    "strategy: decide strategy.md with the person through strategy cards (growth-plan \u00A73)";
const std::string kSectorsTodo =
    "strategy: `## Sectors` in strategy.md says which sectors to focus on and which are parked";

std::string bets_todo(std::string_view sector) {
  return fmt::format("bets: {} has no live bet and is not parked in strategy.md", sector);
}

// A snapshot of the map folder with `files` (paths relative to it) and its map.md.
NotesSnapshot plan_notes(std::vector<std::pair<std::string, std::string>> files) {
  NotesSnapshot notes;
  // Without this entry `growth_plan` returns nothing and the cases built on this helper would fail
  // at their first assertion.
  notes.files.emplace(std::string(kPlanFolder) + "map.md", "---\nrecord: map\n---\n");
  for (auto& [path, text] : files) notes.files.emplace(std::string(kPlanFolder) + path, std::move(text));
  return notes;
}

// Fills in enough fields that a bet with a readable review date brings no problem of its own.
// `review` goes in as raw frontmatter, so a case may pass one date, a bracketed list or a plain
// word.
std::string live_bet(std::string_view sector, std::string_view review) {
  return fmt::format(
      "---\nrecord: bet\ntitle: T\nsector: {}\nstage: tries\nstatus: live\ncurve: linear\nprobability: 0.5\n"
      "started: 2026-03-01\nhypothesis: h\nmetric: m\nbaseline: b\neffect: e\nreview: {}\nstop: s\n---\n",
      sector, review);
}

// Has both `record: baseline` and an `## Ours` heading, so it adds neither a step nor a problem.
const std::string kComplete = "---\nrecord: baseline\n---\n## Ours\n- acme.se\n";

TEST(GrowthPlan, NoMapNoPlan) {
  NotesSnapshot notes;
  notes.files.emplace("Notes/brimlo/maps/acme/baseline.md", kComplete);
  notes.files.emplace("Notes/brimlo/maps/other/map.md", "");
  EXPECT_EQ(growth_plan(notes, "acme", "2026-04-15"), std::nullopt);
}

TEST(GrowthPlan, OnlyTheMapGivesThreeStepsAndBareRows) {
  const auto plan = growth_plan(plan_notes({}), "acme", "2026-04-15");
  ASSERT_TRUE(plan);
  // No `bets:` step appears although no sector has a live bet, because those steps wait for a kept
  // strategy line.
  EXPECT_EQ(plan->todo, (std::vector<std::string>{kBaselineTodo, kResearchTodo, kStrategyTodo}));
  ASSERT_EQ(plan->sectors.size(), 6u);
  // Fixes the scheme's sector order, which the indexes and lists in later tests rely on.
  const std::vector<std::string> order{"organic", "audience", "team", "referrals", "partner_sales", "paid"};
  for (std::size_t i = 0; i < 6; ++i)
    EXPECT_EQ(plan->sectors[i], (SectorPlan{order[i], std::nullopt, std::nullopt, {}}));
  EXPECT_TRUE(plan->bets.empty());
  EXPECT_TRUE(plan->problems.empty());
}

TEST(GrowthPlan, BaselineAndStrategyRules) {
  struct Case {
    std::string_view name;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> todo;
    std::vector<std::string> problems;
  };
  const std::string research = "research/message.md";
  // Leaves organic out so that a case can set its standing itself. These lines have no reason,
  // which is allowed.
  const std::string all_but_organic = [] {
    std::string out;
    for (std::string_view s : {"audience", "team", "referrals", "partner_sales", "paid"})
      out += fmt::format("- {} \u00B7 parked\n", s);
    return out;
  }();
  // An empty strategy.md or message.md still counts as present: the first case gets the `##
  // Sectors` step, not the one to write strategy.md, and no research step. In the last case `###
  // Sectors` doesn't close the section, so `weekly` is still reported, while `## Other` does close
  // it and the audience line goes unread. All four lines inside are refused, which leaves no kept
  // line and brings the `## Sectors` step.
  const Case cases[] = {
      {"\"## ours\" in lower case and a capital Baseline",
       {{"baseline.md", "---\nrecord: Baseline\n---\n  ## ours  \r\n"}, {research, ""}, {"strategy.md", ""}},
       {kSectorsTodo},
       {"baseline.md needs `record: baseline`"}},
      {"no ## Ours",
       {{"baseline.md", "---\nrecord: baseline\n---\n### Ours\n"}, {research, ""}, {"strategy.md", ""}},
       {kOursTodo, kSectorsTodo},
       {}},
      {"organic in focus alone: every sector gets its step",
       {{"baseline.md", kComplete}, {research, ""}, {"strategy.md", "## SECTORS\n- organic \u00B7 focus\n"}},
       {bets_todo("organic"), bets_todo("audience"), bets_todo("team"), bets_todo("referrals"),
        bets_todo("partner_sales"), bets_todo("paid")},
       {}},
      {"a live organic bet and the rest parked",
       {{"baseline.md", kComplete},
        {research, ""},
        {"strategy.md", "## Sectors\n- organic \u00B7 focus\n" + all_but_organic},
        {"bets/seo.md", live_bet("organic", "2026-06-01")}},
       {},
       {}},
      {"a refused line gives its problem, a heading-less list is outside",
       {{"baseline.md", kComplete},
        {research, ""},
        {"strategy.md",
         "- paid \u00B7 focus\n## Sectors\n- Organic \u00B7 focus\n- paid\n- team \u00B7 soon \u00B7 "
         "later\nnot a line\n"
         "### Sectors\n- referrals \u00B7 weekly\n## Other\n- audience \u00B7 focus\n"}},
       {kSectorsTodo},
       {"`## Sectors`: `Organic` is not a sector (organic, audience, team, referrals, partner_sales, paid)",
        "`## Sectors` line `paid` is not `- <sector> \u00B7 focus|active|parked \u00B7 <why>`",
        "`## Sectors`: `soon` is not focus, active or parked",
        "`## Sectors`: `weekly` is not focus, active or parked"}},
  };
  for (const Case& c : cases) {
    const auto plan = growth_plan(plan_notes(c.files), "acme", "2026-04-15");
    ASSERT_TRUE(plan) << c.name;
    EXPECT_EQ(plan->todo, c.todo) << c.name;
    EXPECT_EQ(record_tests::messages(plan->problems), c.problems) << c.name;
  }
}

TEST(GrowthPlan, SectorRowsTakeStandingReasonAndLiveBets) {
  // The bets are given as b, then a, to show that the plan sorts them. The nested file and the
  // .txt file are no bets, so team stays without a live one.
  const auto plan = growth_plan(
      plan_notes({{"strategy.md",
                   "## Sectors\n- paid \u00B7 parked \u00B7 too early to pay \u2014 source: said: Ana\n"
                   "- paid \u00B7 focus \u00B7 a second line is not read\n"
                   "- organic \u00B7 active\n"},
                  {"bets/b.md", live_bet("organic", "2026-06-01")},
                  {"bets/a.md", live_bet("organic", "2026-06-01")},
                  {"bets/c.md", "---\nsector: organic\nstatus: Live\n---\n"},
                  {"bets/deeper/x.md", live_bet("team", "2026-04-01")},
                  {"bets/notes.txt", live_bet("team", "2026-04-01")}}),
      "acme", "2026-04-15");
  ASSERT_TRUE(plan);
  // The bet c is for organic too, but its status `Live` isn't the exact `live`, so only a and b
  // are listed.
  EXPECT_EQ(plan->sectors[0], (SectorPlan{"organic", "active", std::nullopt, {"a", "b"}}));
  // The first paid line wins over the second, and its reason ends before the source.
  EXPECT_EQ(plan->sectors[5], (SectorPlan{"paid", "parked", "too early to pay", {}}));
  // The bet c still appears among the plan's bets, because `plan.bets` isn't limited to live ones.
  ASSERT_EQ(plan->bets.size(), 3u);
  EXPECT_EQ(plan->bets[2].slug, "c");
  EXPECT_EQ(plan->bets[2].file, "Notes/brimlo/maps/acme/bets/c.md");
  // Organic is spared by its live bets and paid by being parked, which leaves four sectors with a
  // step.
  EXPECT_EQ(plan->todo,
            (std::vector<std::string>{kBaselineTodo, kResearchTodo, bets_todo("audience"), bets_todo("team"),
                                      bets_todo("referrals"), bets_todo("partner_sales")}));
}

TEST(GrowthPlan, EarliestReviewOfALiveBetComesDue) {
  struct Case {
    std::string_view as_of;
    std::vector<ReviewDue> due;
  };
  // The same bet is tried after its earliest date, on it and one day before, which pins the
  // comparison as inclusive. `someday` doesn't parse, so nothing comes due.
  const Case cases[] = {
      {"2026-04-15", {{"live", "2026-04-01"}}},
      {"2026-04-01", {{"live", "2026-04-01"}}},
      {"2026-03-31", {}},
      {"someday", {}},
  };
  // In live.md the unreadable `2026-13-01` is passed over and the repeated April date gives a
  // single entry. The date in done.md is long past, but the bet isn't live; undated.md is live but
  // has no readable date.
  const NotesSnapshot notes = plan_notes({
      {"bets/live.md", live_bet("organic", "[2026-05-01, 2026-13-01, 2026-04-01, '2026-04-01']")},
      {"bets/done.md", "---\nstatus: done\nreview: 2026-01-01\n---\n"},
      {"bets/undated.md", live_bet("paid", "[soon]")},
  });
  for (const Case& c : cases) {
    const auto plan = growth_plan(notes, "acme", c.as_of);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->reviews_due, c.due) << c.as_of;
  }
}

// The plan's edge cases, each over a small map folder of its own.
TEST(GrowthPlan, EdgeCasesOverSmallMaps) {
  using Files = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    std::string_view name;
    Files files;
    std::string_view today;
    std::vector<std::string> todo;
    std::vector<std::string> problems;
    // Leaving out the bare rows keeps the cases short; the loop below filters the plan's rows the
    // same way.
    std::vector<SectorPlan> sectors;  // the rows with a standing or a live bet, in order
    std::vector<std::pair<std::string, std::vector<std::string>>> bets;  // slug and review dates
    std::vector<ReviewDue> due;
  };
  const std::string research = "research/message.md";
  const std::string base = kComplete;
  const std::string five_parked = [] {
    std::string out;
    for (std::string_view s : {"audience", "team", "referrals", "partner_sales", "paid"})
      out += fmt::format("- {} \u00B7 parked\n", s);
    return out;
  }();
  std::string done_bet = live_bet("team", "2026-01-01");
  // The 12 characters replaced are exactly `status: live`. The review date stays in the past, so
  // only the status keeps this bet from coming due.
  done_bet.replace(done_bet.find("status: live"), 12, "status: done\nverdict: worked");
  const std::string not_a_sector =
      "`## Sectors`: `seo` is not a sector (organic, audience, team, referrals, partner_sales, paid)";
  // In the SECTORS case the `* audience` line is skipped without a problem, since only lines
  // beginning `- ` are taken as entries, and the indented organic line is read. With `later ·
  // extra — source: x` the reason is `later`, because the fourth piece is dropped whole. The word
  // `soon` gives a problem yet remains in the bet's review list, and its bet still counts as live.
  const Case cases[] = {
      {"only map.md", {}, "2026-04-15", {kBaselineTodo, kResearchTodo, kStrategyTodo}, {}, {}, {}, {}},
      {"a SECTORS heading in capitals is read; lines outside it or not beginning \"- \" are not",
       {{"baseline.md", base},
        {research, ""},
        {"strategy.md",
         "- team \u00B7 focus\n## SECTORS\n* audience \u00B7 focus\n  - organic \u00B7 focus \u00B7 word of "
         "mouth\n" +
             five_parked + "## Notes\n- team \u00B7 active\n"}},
       "2026-04-15",
       {bets_todo("organic")},
       {},
       {{"organic", "focus", "word of mouth", {}},
        {"audience", "parked", std::nullopt, {}},
        {"team", "parked", std::nullopt, {}},
        {"referrals", "parked", std::nullopt, {}},
        {"partner_sales", "parked", std::nullopt, {}},
        {"paid", "parked", std::nullopt, {}}},
       {},
       {}},
      {"no reason, a sector alone, an unknown sector; pieces past the reason are ignored",
       {{"baseline.md", base},
        {research, ""},
        {"strategy.md",
         "## Sectors\n- organic \u00B7 active\n- team\n- seo \u00B7 focus \u00B7 why\n"
         "- paid \u00B7 parked \u00B7 later \u00B7 extra \u2014 source: x\n"}},
       "2026-04-15",
       {bets_todo("organic"), bets_todo("audience"), bets_todo("team"), bets_todo("referrals"),
        bets_todo("partner_sales")},
       {"`## Sectors` line `team` is not `- <sector> \u00B7 focus|active|parked \u00B7 <why>`", not_a_sector},
       {{"organic", "active", std::nullopt, {}}, {"paid", "parked", "later", {}}},
       {},
       {}},
      {"review dates in brackets and quotes, and a word",
       {{"bets/two.md", live_bet("organic", "['2026-05-01', \"2026-06-01\"]")},
        {"bets/word.md", live_bet("paid", "soon")}},
       "2026-04-15",
       {kBaselineTodo, kResearchTodo, kStrategyTodo},
       {"review date `soon` is not YYYY-MM-DD"},
       {{"organic", std::nullopt, std::nullopt, {"two"}}, {"paid", std::nullopt, std::nullopt, {"word"}}},
       {{"two", {"2026-05-01", "2026-06-01"}}, {"word", {"soon"}}},
       {}},
      {"a live bet due today; a done bet never comes due",
       {{"bets/due.md", live_bet("team", "[2026-04-15, 2026-09-01]")}, {"bets/old.md", done_bet}},
       "2026-04-15",
       {kBaselineTodo, kResearchTodo, kStrategyTodo},
       {},
       {{"team", std::nullopt, std::nullopt, {"due"}}},
       {{"due", {"2026-04-15", "2026-09-01"}}, {"old", {"2026-01-01"}}},
       {{"due", "2026-04-15"}}},
      {"a malformed today leaves no review due",
       {{"bets/due.md", live_bet("team", "2026-04-01")}},
       "2026-4-15",
       {kBaselineTodo, kResearchTodo, kStrategyTodo},
       {},
       {{"team", std::nullopt, std::nullopt, {"due"}}},
       {{"due", {"2026-04-01"}}},
       {}},
      {"a file below bets/sub/ is no bet; one directly in bets/ is named after its file",
       {{"bets/sub/deep.md", live_bet("team", "2026-04-01")},
        {"bets/plan.md.md", live_bet("team", "2026-05-01")}},
       "2026-04-15",
       {kBaselineTodo, kResearchTodo, kStrategyTodo},
       {},
       {{"team", std::nullopt, std::nullopt, {"plan.md"}}},
       {{"plan.md", {"2026-05-01"}}},
       {}},
      {"a parked sector with a live bet, and one without bets, get no step",
       {{"baseline.md", base},
        {research, ""},
        {"strategy.md", "## Sectors\n- organic \u00B7 focus\n" + five_parked},
        {"bets/seo.md", live_bet("organic", "2026-06-01")},
        {"bets/ads.md", live_bet("paid", "2026-06-01")}},
       "2026-04-15",
       {},
       {},
       {{"organic", "focus", std::nullopt, {"seo"}},
        {"audience", "parked", std::nullopt, {}},
        {"team", "parked", std::nullopt, {}},
        {"referrals", "parked", std::nullopt, {}},
        {"partner_sales", "parked", std::nullopt, {}},
        {"paid", "parked", std::nullopt, {"ads"}}},
       {{"ads", {"2026-06-01"}}, {"seo", {"2026-06-01"}}},
       {}},
  };
  for (const Case& c : cases) {
    const auto plan = growth_plan(plan_notes(c.files), "acme", c.today);
    // Stops the test at the first case without a plan, as every line below dereferences it.
    ASSERT_TRUE(plan) << c.name;
    EXPECT_EQ(plan->todo, c.todo) << c.name;
    EXPECT_EQ(record_tests::messages(plan->problems), c.problems) << c.name;
    std::vector<SectorPlan> shown;
    for (const SectorPlan& row : plan->sectors)
      if (row.standing || !row.live.empty()) shown.push_back(row);
    EXPECT_EQ(shown, c.sectors) << c.name;
    // The filter above would hide a missing bare row, so the full count is checked separately.
    EXPECT_EQ(plan->sectors.size(), 6u) << c.name;
    // Reduces each bet to its slug and review dates, in plan order: ads comes before seo although
    // the case lists seo first.
    std::vector<std::pair<std::string, std::vector<std::string>>> bets;
    for (const Bet& bet : plan->bets) bets.emplace_back(bet.slug, bet.review);
    EXPECT_EQ(bets, c.bets) << c.name;
    EXPECT_EQ(plan->reviews_due, c.due) << c.name;
  }
}

TEST(GrowthPlan, KeysAreNormalisedAndTheLaterFileWins) {
  NotesSnapshot notes;
  // Backslashes and a leading `./` are normalised away, and an empty map.md is enough for a plan.
  notes.files.emplace(".\\Notes\\brimlo\\maps\\acme\\map.md", "");
  // This key and the next normalise to the same path. The next one's text must win, or `record:
  // other` would show up as a problem.
  notes.files.emplace("./Notes/brimlo/maps/acme/baseline.md", "---\nrecord: other\n---\n## Ours\n");
  notes.files.emplace("Notes/brimlo/maps/acme/baseline.md", kComplete);
  // Case is kept in paths, so `Research/` isn't `research/` and the research step remains.
  notes.files.emplace("Notes/brimlo/maps/acme/Research/message.md", "");
  const auto plan = growth_plan(notes, "acme", "2026-04-15");
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->todo, (std::vector<std::string>{kResearchTodo, kStrategyTodo}));
  EXPECT_TRUE(plan->problems.empty());
}

}  // namespace
}  // namespace tavrin::decisions
