/*
 * Checks placing and the summary grid on analyses put together by the support helpers. The first
 * tests follow log lines into a ring and from there into an organisation's place, then the deals
 * and connections that feed a party. The later ones count placed parties and tallies into cells
 * and write the result as JSON. Cells are addressed as sector times 9 plus ring, so the numbers
 * rest on the growth scheme's order of six sectors and nine rings.
 */
#include "decisions/other_editions/naf_records/placed_parties.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "codec/json_write.h"

#include "decisions/other_editions/naf_records/map_screen_test_support.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::decisions {
namespace {

using namespace screen_tests;

const PlacedParty* find(const std::vector<PlacedParty>& placed, std::string_view slug) {
  for (const auto& p : placed)
    if (p.slug == slug) return &p;
  return nullptr;
}

TEST(PlacedParties, OrganisationStandsInItsHighestPersonsRing) {
  struct Case {
    std::string_view name;
    std::vector<LogLine> organisation_log;
    std::vector<LogLine> person_log;
    std::uint64_t ring;
    std::optional<std::string> since;
    std::optional<std::string> last_touch;
  };
  // Ring and touch are decided apart. In the first case the person's `signed` lifts the
  // organisation to ring 4 with its date, while the touch stays the organisation's own later
  // reply. In the second `asked` holds ring 3, and the person's visit is the later touch.
  const Case cases[] = {
      {"a member in a higher ring lifts it, with the later touch",
       {log("2025-03-10", "replied")},
       {log("2025-02-01", "signed")},
       4,
       "2025-02-01",
       "2025-03-10"},
      {"its own higher ring stays",
       {log("2025-01-05", "asked")},
       {log("2025-02-01", "visited")},
       3,
       "2025-01-05",
       "2025-02-01"},
      {"an uncounted organisation takes the member's ring 0 line",
       {},
       {log("2025-01-07", "identified")},
       0,
       "2025-01-07",
       "2025-01-07"},
      {"note lines are no touch",
       {log("2025-01-05", "note")},
       {log("2025-01-06", "note")},
       0,
       std::nullopt,
       std::nullopt},
  };
  for (const Case& c : cases) {
    MapAnalysis a = growth_analysis();
    add_who(a, "north");
    add_who(a, "ana", "north");
    // The person is added before the organisation, so a fold that looked only at earlier parties
    // would fail.
    add_party(a, "ana", c.person_log);
    add_party(a, "north", c.organisation_log);
    const auto placed = placed_parties(a, "2025-04-01");
    ASSERT_EQ(placed.size(), 1u) << c.name;
    EXPECT_EQ(placed[0].slug, "north") << c.name;
    EXPECT_EQ(placed[0].members, std::vector<std::string>{"ana"}) << c.name;
    EXPECT_EQ(placed[0].placement.ring, c.ring) << c.name;
    EXPECT_EQ(placed[0].placement.since, c.since) << c.name;
    // `because` and `since` come together; logs of notes alone give neither.
    EXPECT_EQ(placed[0].placement.because.has_value(), c.since.has_value()) << c.name;
    EXPECT_EQ(placed[0].last_touch, c.last_touch) << c.name;
    EXPECT_EQ(placed[0].name, "Name of north") << c.name;
  }
}

TEST(PlacedParties, OrganisationPartyIsTheFirstOtherPartyOfItsWho) {
  MapAnalysis a = growth_analysis();
  add_who(a, "north");
  add_who(a, "ana", "north");
  add_party(a, "ana");
  // north-b is added before north-a, so the expected answer tells file order from slug order.
  add_party(a, "north-b").who = "north";
  add_party(a, "north-a").who = "north";
  EXPECT_EQ(organisation_party_of(a, a.parties[0]), "north-b");
  // This party shares its who with north-a, but that who names no organisation, so neither is
  // folded into the other.
  EXPECT_EQ(organisation_party_of(a, a.parties[1]), std::nullopt);
  // A person whose organisation has no party of its own stands alone.
  MapAnalysis alone = growth_analysis();
  add_who(alone, "ana", "north");
  add_party(alone, "ana");
  EXPECT_EQ(placed_parties(alone, "2025-01-01").size(), 1u);
}

TEST(PlacedParties, SortedByRingThenSlugWithDaysInRing) {
  MapAnalysis a = growth_analysis();
  // `replied` and `met` lead to the same ring, so a goes before b by slug alone, although b was
  // added first and has the earlier date. d has no lines and comes last.
  add_party(a, "b", {log("2025-03-01", "replied")});
  add_party(a, "c", {log("2025-03-05", "asked")});
  add_party(a, "a", {log("2025-03-02", "met")});
  add_party(a, "d");
  const auto placed = placed_parties(a, "2025-03-11");
  std::vector<std::string> order;
  for (const auto& p : placed) order.push_back(p.slug);
  EXPECT_EQ(order, (std::vector<std::string>{"c", "a", "b", "d"}));
  EXPECT_EQ(placed[0].days_in_ring, 6);
  EXPECT_EQ(placed[3].days_in_ring, std::nullopt);
  // d has no who record, so its slug serves as the name.
  EXPECT_EQ(placed[3].name, "d");
  // An unreadable date leaves the days unknown and counts no line.
  const auto odd = placed_parties(a, "soon");
  EXPECT_EQ(find(odd, "c")->days_in_ring, std::nullopt);
}

TEST(PlacedParties, LogEntriesTakeTheDealsThatListTheParty) {
  MapAnalysis a = growth_analysis();
  add_party(a, "ana", {log("2025-01-01", "met", "ana.md", 1)});
  add_deal(a, "pilot", {"ana", "bo", "ana"}, "open", {log("2025-02-01", "asked", "pilot.md", 2)});
  add_deal(a, "other", {"bo"}, "open", {log("2025-02-02", "paid", "other.md", 3)});
  // A won deal still hands its lines on; the deal's state plays no part.
  add_deal(a, "won", {"ana"}, "won", {log("2025-01-15", "note", "won.md", 4)});
  std::vector<std::uint64_t> lines;
  for (const LogLine* l : party_log_entries(a, a.parties[0])) lines.push_back(l->line);
  EXPECT_EQ(lines, (std::vector<std::uint64_t>{1, 2, 4}));
  EXPECT_EQ(party_last_touch(a, a.parties[0], "2025-03-01"), "2025-02-01");
  // The deal's line of 2025-02-01 is still ahead and the one of 2025-01-15 is a note, so the
  // party's own line remains.
  EXPECT_EQ(party_last_touch(a, a.parties[0], "2025-01-31"), "2025-01-01");
  EXPECT_EQ(party_last_touch(a, a.parties[0], "2024-12-31"), std::nullopt);
  // A deal's lines place its party.
  EXPECT_EQ(placed_parties(a, "2025-03-01")[0].placement.ring, 3u);
}

TEST(PlacedParties, WaysInThroughTheTeam) {
  MapAnalysis a = growth_analysis();
  auto connection = [](std::string member, Degree degree, std::optional<std::string> since) {
    Connection c;
    c.member = std::move(member);
    c.network = "linkedin";
    c.degree = degree;
    if (degree == Degree::second) c.via = "someone";
    c.since = std::move(since);
    // Reads c.member, because the parameter `member` has been moved from by now.
    c.source = Citation{"said", c.member, std::nullopt};
    return c;
  };
  add_who(a, "north").connections = {connection("zed", Degree::first, std::nullopt),
                                     connection("bo", Degree::second, "2020-01-01")};
  add_who(a, "ana", "north").connections = {connection("cy", Degree::first, "2023-01-01"),
                                            connection("ana", Degree::first, "2022-01-01")};
  add_party(a, "north");
  struct Case {
    std::vector<std::string> team;
    std::vector<std::string> members;  // in order
    std::vector<std::optional<std::string>> through;
  };
  // Degree outranks date: bo has the earliest date, 2020, but comes last as second-degree. Among
  // the first-degree ones ana (2022) precedes cy (2023), and zed without a date follows. An empty
  // team admits everyone; a team of bo and zed drops the other two, and its own order has no
  // effect.
  const Case cases[] = {
      {{}, {"ana", "cy", "zed", "bo"}, {"ana", "ana", std::nullopt, std::nullopt}},
      {{"bo", "zed"}, {"zed", "bo"}, {std::nullopt, std::nullopt}},
  };
  for (const Case& c : cases) {
    a.map_file.team = c.team;
    const auto paths = party_paths_in(a, a.parties[0]);
    std::vector<std::string> members;
    std::vector<std::optional<std::string>> through;
    for (const PathIn& p : paths) {
      members.push_back(p.member);
      through.push_back(p.through);
    }
    EXPECT_EQ(members, c.members);
    EXPECT_EQ(through, c.through);
    // party_paths_in finds the dates by searching and the index by a map; this check holds both to
    // one result.
    EXPECT_EQ(placed_parties(a, "2025-01-01")[0].paths, paths) << "the placed party carries them";
  }
}

TEST(MapSummary, CellsCountExactAtLeastOrUnknown) {
  MapAnalysis a = growth_analysis();
  // Only rings 1 and 2 of organic are watched: p1 makes ring 1 an exact 1, and ring 2 has nobody.
  a.map_file.sources = {SectorSource{"organic", "url: site", {1, 2}}};
  add_party(a, "p1", {log("2025-01-01", "visited")}, "organic");
  add_party(a, "p2", {log("2025-01-01", "visited")}, "audience");
  add_party(a, "p3", {log("2025-01-01", "visited")}, "audience");
  add_party(a, "p4", {log("2025-01-01", "visited")}, "audience");
  auto tally = [](std::string date, std::string sector, std::uint64_t ring, std::uint64_t count,
                  std::string from) {
    Tally t;
    t.date = std::move(date);
    t.sector = std::move(sector);
    t.ring = ring;
    t.count = count;
    t.source = Citation{"analytics", std::move(from), "2025-01-01"};
    return t;
  };
  // As of 2025-02-01 `ads` gives 120 and `shop` the second of its two lines of one date, 1,
  // together 121. As of 2025-04-01 `ads` gives 150, together 151.
  a.tallies = {tally("2025-01-01", "paid", 2, 120, "ads"), tally("2025-03-01", "paid", 2, 150, "ads"),
               tally("2025-01-01", "paid", 2, 7, "shop"), tally("2025-01-01", "paid", 2, 1, "shop")};
  struct Case {
    std::string as_of;
    std::uint64_t paid_anonymous;
  };
  for (const Case& c : {Case{"2025-02-01", 121}, Case{"2025-04-01", 151}}) {
    const Summary s = build_map_summary(a, c.as_of);
    ASSERT_EQ(s.cells.size(), 6u * 9u);
    auto cell = [&](std::size_t sector, std::size_t ring) -> const Cell& {
      return s.cells[sector * 9 + ring];
    };
    EXPECT_EQ(cell(5, 2).sector, "paid");
    EXPECT_EQ(cell(5, 2).anonymous, c.paid_anonymous)
        << c.as_of << ": the latest of a source, the later line on a tie";
    // No source watches paid, so a tallied crowd is only a lower bound.
    EXPECT_EQ(cell(5, 2).count, Count::at_least(c.paid_anonymous));
    EXPECT_EQ(cell(0, 1).count, Count::exact(1));
    EXPECT_TRUE(cell(0, 2).watched);
    EXPECT_EQ(cell(0, 2).count, Count::exact(0)) << "watched and empty";
    EXPECT_EQ(cell(0, 3).count, Count::unknown()) << "nobody watches or counted";
    EXPECT_EQ(cell(1, 1).slugs, (std::vector<std::string>{"p2", "p3", "p4"}));
    EXPECT_EQ(s.ring_totals[1], Count::at_least(4)) << "exact 1 with at least 3 and unknowns";
    EXPECT_EQ(s.ring_totals[0], Count::unknown());
    EXPECT_EQ(s.as_of, c.as_of);
    EXPECT_EQ(s.profile, "growth");
    EXPECT_EQ(s.sectors.size(), 6u);
  }
  // One exact cell of 3 beside unknown ones: at least 3.
  MapAnalysis three = growth_analysis();
  three.map_file.sources = {SectorSource{"team", "said: us", {3}}};
  // `asked` puts all three in ring 3, the one ring of team that is watched.
  for (std::string slug : {"t1", "t2", "t3"}) add_party(three, slug, {log("2025-01-01", "asked")}, "team");
  const Summary s3 = build_map_summary(three, "2025-02-01");
  EXPECT_EQ(s3.cells[2 * 9 + 3].count, Count::exact(3));
  EXPECT_EQ(s3.ring_totals[3], Count::at_least(3));
  // Every cell of a ring watched: the total is exact, even at 0.
  a.map_file.sources = {};
  // The new sources replace the earlier ones and watch ring 4 alone, where neither a party nor a
  // tally stands.
  for (std::string_view sector : growth_map_scheme().sectors)
    a.map_file.sources.push_back(SectorSource{std::string(sector), "x", {4}});
  EXPECT_EQ(build_map_summary(a, "2025-02-01").ring_totals[4], Count::exact(0));
}

TEST(MapSummary, MoneyPerMonthOwnersAndKinds) {
  struct Case {
    std::optional<double> amount;
    std::optional<std::string> currency;
    std::optional<std::string> per;
    std::map<std::string, double> monthly;
  };
  // 1200 a year is 1200 / 12 = 100 a month. An amount without a currency and one per week leave
  // the monthly money empty, yet the party is still counted as paying.
  const Case cases[] = {
      {1200, "SEK", "year", {{"SEK", 100.0}}},
      {50, "EUR", std::nullopt, {{"EUR", 50.0}}},
      {50, "EUR", "month", {{"EUR", 50.0}}},
      {1200, std::nullopt, "year", {}},
      {10, "EUR", "week", {}},
  };
  for (const Case& c : cases) {
    MapAnalysis a = growth_analysis();
    PartyRecord& p = add_party(a, "p", {log("2025-01-01", "paid")});
    // p is filled before q is added, because the next add_party may move the records p refers to.
    p.amounts = Amounts{"paying", c.amount, std::nullopt, c.currency, c.per};
    p.owner = "ana";
    PartyRecord& q = add_party(a, "q", {log("2025-01-01", "paid")});
    // `commercial` is neither free nor paying, so two parties give one paying and no free.
    q.amounts.value = "commercial";
    const Summary s = build_map_summary(a, "2025-02-01");
    // Sector 0 at ring 4, where `paid` puts both parties.
    const Cell& cell = s.cells[4];
    EXPECT_EQ(cell.value.monthly, c.monthly);
    EXPECT_EQ(cell.paying, 1u);
    EXPECT_EQ(cell.free, 0u);
    EXPECT_EQ(cell.by_owner, (std::map<std::string, std::uint64_t>{{"ana", 1}, {"unknown", 1}}));
    EXPECT_EQ(cell.by_kind, (std::map<std::string, std::uint64_t>{{"customer", 2}}));
  }
}

TEST(MapSummary, WrittenFormLeavesOutWhatIsAbsent) {
  MapAnalysis a = growth_analysis();
  add_party(a, "bare");
  const Summary growth = build_map_summary(a, "2025-02-01");
  const std::string party = codec::to_json_text(growth.parties[0]);
  EXPECT_THAT(party, Not(HasSubstr("next_step"))) << party;
  EXPECT_THAT(party, Not(HasSubstr("\"due\""))) << party;
  EXPECT_THAT(party, Not(HasSubstr("paths"))) << party;
  // Unlike the keys above, an absent last touch is written out as null.
  EXPECT_THAT(party, HasSubstr("\"last_touch\":null")) << party;
  // The summary does hold the profile "growth", but the writer leaves that one out; "life" is
  // written, as the last key.
  EXPECT_THAT(codec::to_json_text(growth), Not(HasSubstr("profile")));
  Summary life = growth;
  life.profile = "life";
  const std::string text = codec::to_json_text(life);
  EXPECT_TRUE(text.ends_with(",\"profile\":\"life\"}")) << text;
  // The sorted form and the declared order come from the one description.
  EXPECT_EQ(codec::to_json_value(life), nlohmann::json::parse(text));
}

}  // namespace
}  // namespace tavrin::decisions
