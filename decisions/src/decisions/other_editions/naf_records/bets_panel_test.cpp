#include "decisions/other_editions/naf_records/bets_panel.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "codec/json_write.h"
#include "decisions/other_editions/life_records/scheme_words.h"

namespace tavrin::decisions {
namespace {

const std::string kNoPlan = "No plan yet: the next round starts it, with the baseline and the research.";
const std::string kUnfinished = "The plan is not finished yet: the next round goes on with it.";

const SchemeWords& words() {
  static const SchemeWords w = *map_scheme_words(Edition::brimlo);
  return w;
}

// The six sectors in the plan reader's order, none with a standing or a live bet.
std::vector<SectorPlan> six_sectors() {
  std::vector<SectorPlan> out;
  for (const char* s : {"organic", "audience", "team", "referrals", "partner_sales", "paid"})
    out.push_back({s, std::nullopt, std::nullopt, {}});
  return out;
}

SectorPlan& sector(Plan& plan, std::string_view key) {
  return *std::ranges::find(plan.sectors, key, &SectorPlan::sector);
}

Bet bet(std::string slug, std::vector<std::string> review, std::optional<std::string> title = {}) {
  Bet b;
  b.file = fmt::format("Notes/brimlo/maps/acme/bets/{}.md", slug);
  b.slug = std::move(slug);
  b.title = std::move(title);
  b.review = std::move(review);
  return b;
}

// One line per row ("sector · title · standing · label", "-" for none), each bet line under it
// ("  slug · title · when", " · due" when due), the empty text in brackets, then the note.
std::vector<std::string> shown(const BetsPanel& panel) {
  std::vector<std::string> out;
  auto or_dash = [](const std::optional<std::string>& s) { return s.value_or("-"); };
  for (const BetsRow& r : panel.rows) {
    out.push_back(fmt::format("{} · {} · {} · {}", r.sector, r.sector_title, or_dash(r.standing),
                              or_dash(r.standing_label)));
    for (const BetLine& b : r.bets)
      out.push_back(fmt::format("  {} · {} · {}{}", b.slug, b.title, b.when, b.due ? " · due" : ""));
    if (r.empty) out.push_back(fmt::format("  ({})", *r.empty));
  }
  out.push_back("note: " + or_dash(panel.note));
  return out;
}

TEST(BetsPanel, RowsNotesAndReviewDates) {
  struct Case {
    std::string_view name;
    Plan plan;
    std::string_view today;
    std::vector<std::string> shown;
  };
  std::vector<Case> cases;

  {
    Plan p{{"baseline: write baseline.md"}, six_sectors(), {}, {}, {}};
    cases.push_back(
        {"no bets, no standings and steps to do",
         p,
         "2026-02-01",
         {"organic · Organic · - · -", "  (No live bet yet)", "audience · Audience · - · -",
          "  (No live bet yet)", "team · Team · - · -", "  (No live bet yet)",
          "referrals · Referrals · - · -", "  (No live bet yet)", "partner_sales · Partner sales · - · -",
          "  (No live bet yet)", "paid · Paid · - · -", "  (No live bet yet)", "note: " + kNoPlan}});
  }
  {
    // Focus comes first and parked last even at the vocabulary's other end; the rest keep
    // their order.
    Plan p{{"bets: team has no live bet and is not parked in strategy.md"}, six_sectors(), {}, {}, {}};
    sector(p, "organic") = {"organic", "parked", "  not yet, the site is down  ", {}};
    sector(p, "audience") = {"audience", "parked", " ", {}};
    sector(p, "team") = {"team", "active", std::nullopt, {}};
    sector(p, "paid") = {"paid", "focus", "we have money", {}};
    cases.push_back({"standings order the rows and parked rows say why",
                     p,
                     "2026-02-01",
                     {"paid · Paid · focus · Focus", "  (No live bet yet)", "team · Team · active · -",
                      "  (No live bet yet)", "referrals · Referrals · - · -", "  (No live bet yet)",
                      "partner_sales · Partner sales · - · -", "  (No live bet yet)",
                      "organic · Organic · parked · Parked", "  (Parked: not yet, the site is down)",
                      "audience · Audience · parked · Parked", "  (Parked)", "note: " + kUnfinished}});
  }
  {
    // Lines follow the plan's bet order, not the live list's; a live slug without a bet file
    // gives no line.
    Plan p{{},
           six_sectors(),
           {bet("b-two", {"2026-06-01"}), bet("try-cold-EMAIL", {}), bet("other", {})},
           {},
           {}};
    sector(p, "referrals") = {"referrals", "focus", std::nullopt, {"ghost", "try-cold-EMAIL", "b-two"}};
    cases.push_back({"live bets of a sector, titles made from slugs",
                     p,
                     "2026-02-01",
                     {"referrals · Referrals · focus · Focus", "  b-two · B Two · Review 1 Jun",
                      "  try-cold-EMAIL · Try Cold Email · No review date", "organic · Organic · - · -",
                      "  (No live bet yet)", "audience · Audience · - · -", "  (No live bet yet)",
                      "team · Team · - · -", "  (No live bet yet)", "partner_sales · Partner sales · - · -",
                      "  (No live bet yet)", "paid · Paid · - · -", "  (No live bet yet)", "note: -"}});
  }
  {
    // Before the first review: its date. Once due (the plan says so), the due text with the
    // date the plan names. All past but not due (the bet is not live): the last one. A date of
    // another year keeps its year; one that is no date is shown as written.
    Plan p{
        {},
        six_sectors(),
        {bet("early", {"2026-03-01", "2026-06-01"}, "Early"), bet("due", {"2026-03-01", "2026-06-01"}, "Due"),
         bet("past", {"2025-11-02", "2025-12-24"}, "Past"), bet("next-year", {"2027-01-10"}, "Next"),
         bet("words", {"soon", "later"}, "Words"), bet("old-words", {"1999", "2000"}, "Old")},
        {{"due", "2026-03-01"}},
        {}};
    sector(p, "organic").live = {"early", "due", "past", "next-year", "words", "old-words"};
    cases.push_back({"review texts",
                     p,
                     "2026-02-01",
                     {"organic · Organic · - · -", "  early · Early · Review 1 Mar",
                      "  due · Due · Review due since 1 Mar · due", "  past · Past · Review 24 Dec 2025",
                      "  next-year · Next · Review 10 Jan 2027", "  words · Words · Review soon",
                      "  old-words · Old · Review 2000", "audience · Audience · - · -", "  (No live bet yet)",
                      "team · Team · - · -", "  (No live bet yet)", "referrals · Referrals · - · -",
                      "  (No live bet yet)", "partner_sales · Partner sales · - · -", "  (No live bet yet)",
                      "paid · Paid · - · -", "  (No live bet yet)", "note: -"}});
  }
  for (const Case& c : cases)
    EXPECT_EQ(shown(build_bets_panel(c.plan, words(), c.today, UiLocale{})), c.shown) << c.name;
}

// Through the plan reader: a live bet reviewed on 1 Mar and 1 Jun is not due on 1 Feb, and on
// 15 Mar the plan has it due since 1 Mar.
TEST(BetsPanel, ReviewDueAsThePlanReaderFindsIt) {
  NotesSnapshot notes;
  notes.files.emplace("Notes/brimlo/maps/acme/map.md", "---\nrecord: map\n---\n");
  notes.files.emplace(
      "Notes/brimlo/maps/acme/bets/cold-mail.md",
      "---\nrecord: bet\nsector: organic\nstatus: live\nreview: [2026-03-01, 2026-06-01]\n---\n");
  auto line = [&](std::string_view today) {
    const auto plan = growth_plan(notes, "acme", today);
    EXPECT_TRUE(plan);
    if (!plan) return BetLine{};
    const BetsPanel panel = build_bets_panel(*plan, words(), today, UiLocale{});
    EXPECT_EQ(panel.rows.front().sector, "organic");
    EXPECT_EQ(panel.rows.front().bets.size(), 1u);
    return panel.rows.front().bets.empty() ? BetLine{} : panel.rows.front().bets.front();
  };
  EXPECT_EQ(line("2026-02-01"), (BetLine{"cold-mail", "Notes/brimlo/maps/acme/bets/cold-mail.md", "Cold Mail",
                                         "Review 1 Mar", false}));
  EXPECT_EQ(line("2026-03-15"), (BetLine{"cold-mail", "Notes/brimlo/maps/acme/bets/cold-mail.md", "Cold Mail",
                                         "Review due since 1 Mar", true}));
}

// The keys in the order the page reads them, absent texts as null, and a bet line's path only
// when the caller set one.
TEST(BetsPanel, JsonKeysInOrder) {
  BetsPanel panel{
      "Bets",
      {{"paid", "Paid", "focus", "Focus", {{"b", "f.md", "B", "Review 1 Mar", true, "/v/f.md"}}, {}},
       {"team", "Team", {}, {}, {{"c", "c.md", "C", "No review date", false}}, {}}},
      std::nullopt};
  EXPECT_EQ(codec::to_json_text(panel),
            R"({"heading":"Bets","rows":[{"sector":"paid","sector_title":"Paid","standing":"focus",)"
            R"("standing_label":"Focus","bets":[{"slug":"b","file":"f.md","title":"B","when":"Review 1 Mar",)"
            R"("due":true,"path":"/v/f.md"}],"empty":null},{"sector":"team","sector_title":"Team",)"
            R"("standing":null,"standing_label":null,"bets":[{"slug":"c","file":"c.md","title":"C",)"
            R"("when":"No review date","due":false}],"empty":null}],"note":null})");
}

}  // namespace
}  // namespace tavrin::decisions
