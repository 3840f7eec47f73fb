/*
 * Checks the board against small maps built in memory, with fixed dates passed as today so that no
 * result depends on the clock. The cases sit on the edges of the rules: a date equal to today, 30
 * against 31 days of silence, 21 against 22 days in a ring. Movement and next actions are tested
 * both through build_board and by direct calls, which ties the overloads together. Expected lists
 * are compared whole, so a change in sort order fails as surely as a wrong value.
 */
#include "decisions/other_editions/naf_records/map_board.h"

#include <gtest/gtest.h>

#include "decisions/other_editions/naf_records/map_screen_test_support.h"
#include "decisions/other_editions/naf_records/party_next_actions.h"

namespace tavrin::decisions {
namespace {

using namespace screen_tests;

// Each case sets up one party and varies the person's refusal, the `not_now` date and the log,
// with today fixed at 2025-06-01.
TEST(PartyMayContact, RefusalsAndLaterDates) {
  struct Case {
    std::string_view name;
    std::optional<std::string> do_not_contact;
    std::optional<std::string> not_now;
    std::vector<LogLine> own;
    bool deal_declined;
    bool may;
  };
  const Case cases[] = {
      {"nothing against it", std::nullopt, std::nullopt, {}, false, true},
      {"asked not to be contacted", "2025-01-01", std::nullopt, {}, false, false},
      {"declined without not_now", std::nullopt, std::nullopt, {log("2025-01-01", "declined")}, false, false},
      {"unsubscribed without not_now",
       std::nullopt,
       std::nullopt,
       {log("2025-01-01", "unsubscribed")},
       false,
       false},
      {"declined, not_now passed", std::nullopt, "2025-05-01", {log("2025-01-01", "declined")}, false, true},
      {"declined, not_now ahead", std::nullopt, "2025-07-01", {log("2025-01-01", "declined")}, false, false},
      {"not_now ahead alone", std::nullopt, "2025-06-02", {}, false, false},
      {"not_now today", std::nullopt, "2025-06-01", {}, false, true},
      {"a deal's declined line is not its own", std::nullopt, std::nullopt, {}, true, true},
  };
  for (const Case& c : cases) {
    MapAnalysis a = growth_analysis();
    add_who(a, "ana").do_not_contact = c.do_not_contact;
    PartyRecord& p = add_party(a, "ana", c.own);
    p.not_now = c.not_now;
    // The refusal goes into the deal's log, not the party's, and must leave the party contactable.
    if (c.deal_declined) add_deal(a, "d", {"ana"}, "open", {log("2025-01-01", "declined")});
    EXPECT_EQ(party_may_contact(a, a.parties[0], "2025-06-01"), c.may) << c.name;
  }
}

TEST(MapBoard, DueListSortedAndCounted) {
  MapAnalysis a = growth_analysis();
  // Adds a party whose step is always "write", so the cases differ just in date and owner. Parties
  // without an entry in `who` show their slug as title.
  auto step = [&](std::string slug, std::optional<std::string> due, std::optional<std::string> by) {
    PartyRecord& p = add_party(a, std::move(slug));
    p.next_step = "write";
    p.due = std::move(due);
    p.next_step_by = std::move(by);
  };
  add_who(a, "zed");
  // The name sorts differently from the slug: "Aaron" leads the undated steps where "zed" would
  // come last.
  a.who["zed"].name = "Aaron";
  add_who(a, "stopped").do_not_contact = "2025-01-01";
  step("zed", std::nullopt, std::nullopt);
  step("bob", std::nullopt, "person");
  step("late", "2025-05-01", std::nullopt);
  step("agent", "2025-04-01", "agent");
  step("them", "2025-04-02", "them");
  step("soon", "2025-06-10", "person");
  step("stopped", "2025-06-01", std::nullopt);
  add_party(a, "quiet-one");
  // One blocked party and one slug that names no party: the first must block the deal, the second
  // must not matter.
  OpportunityRecord& open = add_deal(a, "open", {"stopped", "nobody"});
  open.next_step = "send offer";
  open.due = "2025-05-15";
  // Neither closed deal may reach the list though both have a step, and "no-step" is open but has
  // nothing to show.
  add_deal(a, "won", {"bob"}, "won").next_step = "thank";
  add_deal(a, "lost", {"bob"}, "lost").next_step = "ask why";
  add_deal(a, "no-step", {"bob"});
  add_deal(a, "free", {"nobody"}).next_step = "call";

  const Board board = build_board(a, "2025-06-01", 14);
  std::vector<std::string> titles;
  for (const Due& d : board.due) titles.push_back(d.title);
  // Six dated steps run from 2025-04-01 to 2025-06-10, then three undated ones by title.
  // Comparison is by byte, so "Deal free" comes before "bob".
  EXPECT_EQ(titles, (std::vector<std::string>{"agent", "them", "late", "Deal open", "Name of stopped", "soon",
                                              "Aaron", "Deal free", "bob"}));
  EXPECT_TRUE(board.due[2].overdue);
  EXPECT_FALSE(board.due[4].overdue) << "due today";
  EXPECT_FALSE(board.due[3].may_contact) << "a deal with a party that may not be contacted";
  EXPECT_FALSE(board.due[4].may_contact);
  EXPECT_TRUE(board.due[7].may_contact) << "slugs naming no party are passed over";
  // Nine entries less "agent" and "them" leave seven.
  EXPECT_EQ(board.yours, 7u) << "agent and them are not the person's";
  // The late ones are "late" and "Deal open"; "agent" and "them" are overdue too but belong to
  // others.
  EXPECT_EQ(board.yours_late, 2u);
  EXPECT_EQ(board.today, "2025-06-01");
}

// The party has a single line in each case, so for a touching event the last touch and the entry
// into the ring fall on the same day.
TEST(MapBoard, QuietAndStuck) {
  struct Case {
    std::string_view name;
    std::string placing;  // event of the only line
    std::string date;
    bool contactable;
    bool quiet;
    std::optional<std::int64_t> quiet_days;
    bool stuck;
  };
  // Today is 2026-03-10: 30 days back is 2026-02-08, 21 days back 2026-02-17.
  const Case cases[] = {
      {"touched 30 days ago", "replied", "2026-02-08", true, false, std::nullopt, true},
      {"touched 31 days ago", "replied", "2026-02-07", true, true, 31, true},
      {"21 days in the ring", "asked", "2026-02-17", true, false, std::nullopt, false},
      {"22 days in the ring", "asked", "2026-02-16", true, false, std::nullopt, true},
      {"ring 1 is never quiet", "visited", "2025-01-01", true, false, std::nullopt, true},
      {"ring 0 is neither", "identified", "2025-01-01", true, false, std::nullopt, false},
      {"ring 5 is never stuck", "onboarded", "2025-01-01", true, true, 433, false},
      {"asked not to be contacted", "replied", "2025-01-01", false, false, std::nullopt, false},
  };
  for (const Case& c : cases) {
    MapAnalysis a = growth_analysis();
    add_who(a, "p").do_not_contact = c.contactable ? std::nullopt : std::optional<std::string>("2025-01-01");
    add_party(a, "p", {log(c.date, c.placing)});
    const Board board = build_board(a, "2026-03-10", 14);
    // Asserted, not expected, because the element is read right after; a wrong size must stop the
    // test before the index goes out of range.
    ASSERT_EQ(board.quiet.size(), c.quiet ? 1u : 0u) << c.name;
    if (c.quiet) {
      EXPECT_EQ(board.quiet[0].days, c.quiet_days) << c.name;
      EXPECT_EQ(board.quiet[0].last_touch, c.date) << c.name;
    }
    ASSERT_EQ(board.stuck.size(), c.stuck ? 1u : 0u) << c.name;
  }
  // A note is no touch.
  MapAnalysis a = growth_analysis();
  // If the note counted as a touch, the silence would be 9 days and the party would not be listed;
  // from the reply it is 68.
  add_party(a, "p", {log("2026-01-01", "replied"), log("2026-03-01", "note")});
  const Board board = build_board(a, "2026-03-10", 14);
  ASSERT_EQ(board.quiet.size(), 1u);
  EXPECT_EQ(board.quiet[0].days, 68);
}

// The window runs from 2026-02-24 to 2026-03-10, and each party shows one way of crossing it or
// not.
TEST(MapMovement, WindowMovesAndFlows) {
  MapAnalysis a = growth_analysis();
  // Asked before the window and unchanged since, so it must be missing from the moves.
  add_party(a, "same", {log("2026-01-01", "asked")}, "organic");
  add_party(a, "rose", {log("2026-01-01", "replied"), log("2026-03-01", "signed")}, "organic");
  add_party(a, "fell", {log("2025-01-01", "first_use"), log("2026-03-01", "lapsed")}, "audience");
  add_party(a, "fresh", {log("2026-03-01", "replied")}, "paid");
  // Has no line at all, so it counts as new in ring 0 whatever the window.
  add_party(a, "silent", {}, "paid");
  // Its sector is not in the scheme: the move is listed but no flow counts it.
  add_party(a, "odd", {log("2026-03-01", "replied")}, "unknown");
  add_who(a, "org");
  add_who(a, "member", "org");
  add_party(a, "org", {log("2026-03-05", "asked")}, "team");
  // The member's reply lies before the window, so the organisation already existed in ring 2 and
  // its own line of 2026-03-05 moves it to 3. Without the member it would be new.
  add_party(a, "member", {log("2026-02-01", "replied")}, "team");

  const Board board = build_board(a, "2026-03-10", 14);
  EXPECT_EQ(board.past.from, "2026-02-24");
  EXPECT_EQ(board.past.to, "2026-03-10");
  std::vector<std::tuple<std::string, std::optional<std::uint64_t>, std::uint64_t>> moves;
  for (const Move& m : board.past.moves) moves.emplace_back(m.slug, m.from, m.to);
  // Highest destination ring first, then slug: "fresh" before "odd" in ring 2, "fell" before
  // "silent" in ring 0.
  const decltype(moves) expected{{"rose", 2, 4},           {"org", 2, 3},  {"fresh", std::nullopt, 2},
                                 {"odd", std::nullopt, 2}, {"fell", 5, 0}, {"silent", std::nullopt, 0}};
  EXPECT_EQ(moves, expected);
  EXPECT_EQ(board.past.moves[0].because->event, "signed");
  std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t, std::uint64_t>> flows;
  for (const SectorFlow& f : board.past.flows) flows.emplace_back(f.sector, f.moved_in, f.moved_out, f.new_);
  // Sectors keep the scheme's order and appear even with nothing to count. The two new ones under
  // "paid" are "fresh" and "silent".
  const decltype(flows) expected_flows{{"organic", 1, 0, 0},   {"audience", 0, 1, 0},      {"team", 1, 0, 0},
                                       {"referrals", 0, 0, 0}, {"partner_sales", 0, 0, 0}, {"paid", 0, 0, 2}};
  EXPECT_EQ(flows, expected_flows);

  // With no past days nothing moved between rings; parties without lines are still new.
  const Movement none = build_movement(a, "2026-03-10", "2026-03-10");
  ASSERT_EQ(none.moves.size(), 1u);
  EXPECT_EQ(none.moves[0].slug, "silent");
  EXPECT_EQ(build_board(a, "2026-03-10", 0).past.from, "2026-03-10");
}

// Covers which step stands for a party and how the parties are ordered, including a step taken
// over from a member and one from a deal.
TEST(PartyNextActions, OwnStepsBeforeDealsThenOrder) {
  MapAnalysis a = growth_analysis();
  add_who(a, "org");
  add_who(a, "member", "org");
  add_who(a, "stopped").do_not_contact = "2025-01-01";
  add_party(a, "org", {log("2025-01-01", "replied")});
  PartyRecord& member = add_party(a, "member");
  member.next_step = "call";
  member.due = "2025-07-01";
  add_party(a, "dealt", {log("2025-01-01", "asked")});
  // This deal is added first but due later, so choosing by position instead of by date would fail.
  OpportunityRecord& later = add_deal(a, "later", {"dealt"});
  later.next_step = "follow up";
  later.due = "2025-08-01";
  OpportunityRecord& sooner = add_deal(a, "sooner", {"dealt"});
  sooner.next_step = "send";
  sooner.due = "2025-05-01";
  sooner.next_step_talk = "yes";
  // Closed, so its step must not compete with those of the open deals.
  add_deal(a, "closed", {"dealt"}, "won").next_step = "celebrate";
  PartyRecord& undated = add_party(a, "undated", {log("2025-01-01", "visited")});
  undated.next_step = "think";
  add_party(a, "idle-high", {log("2025-01-01", "signed")});
  add_party(a, "idle-low");
  add_party(a, "stopped");

  const auto actions = party_next_actions(a, "2025-06-01");
  std::vector<std::tuple<std::string, When, std::optional<std::string>>> got;
  for (const NextAction& n : actions) got.emplace_back(n.slug, n.when, n.deal);
  // Overdue, dated, undated, then no step. "stopped" is left out as it may not be contacted, and
  // "member" appears through "org" alone.
  const decltype(got) expected{{"dealt", When::overdue, "Deal sooner"},
                               {"org", When::dated, std::nullopt},
                               {"undated", When::undated, std::nullopt},
                               {"idle-high", When::no_step, std::nullopt},
                               {"idle-low", When::no_step, std::nullopt}};
  EXPECT_EQ(got, expected);
  EXPECT_EQ(actions[0].next_step, "send");
  EXPECT_EQ(actions[0].next_step_talk, "yes");
  EXPECT_EQ(actions[1].next_step, "call") << "a member's step is the organisation's";
  EXPECT_EQ(actions[1].ring_name, "Engaged");
  EXPECT_EQ(actions[1].last_touch, "2025-01-01");
  // The board passes in placements it has already made; the result must equal that of the direct
  // call.
  EXPECT_EQ(build_board(a, "2025-06-01", 14).by_party, actions);
}

}  // namespace
}  // namespace tavrin::decisions
