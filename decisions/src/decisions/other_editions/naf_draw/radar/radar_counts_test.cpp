/*
 * Checks the radar's counts and captions against small hand-built screens, with expected values
 * written out in full. The helpers fill in only the parts of a screen that a test reads and leave
 * the rest empty. Since a screen merely views its data, each test keeps its vectors and markets in
 * local variables that live until the last check. The cases centre on where an exact number must
 * weaken to a lower bound or to unknown.
 */
#include "decisions/other_editions/naf_draw/radar/radar_counts.h"
#include "decisions/other_editions/naf_draw/radar/radar_test_parties.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavrin::decisions {
namespace {

// The defaults describe a cell with no owner, kind or paying tallies, so a test spells out only
// what matters to it.
Cell cell(std::string sector, std::uint64_t ring, Count count, std::uint64_t anonymous,
          std::map<std::string, std::uint64_t> by_owner = {},
          std::map<std::string, std::uint64_t> by_kind = {}, std::uint64_t paying = 0) {
  Cell c;
  c.sector = std::move(sector);
  c.ring = ring;
  c.count = count;
  c.anonymous = anonymous;
  c.by_owner = std::move(by_owner);
  c.by_kind = std::move(by_kind);
  c.paying = paying;
  return c;
}

// Stores the pointer as given; the market must outlive the returned screen, and null means no
// cited line.
RadarScreen market_screen(std::optional<std::uint64_t> estimate, const Market* market) {
  RadarScreen screen;
  screen.market_estimate = estimate;
  screen.market = market;
  return screen;
}

// The screen gets a span over the caller's vector, not a copy, so the vector must stay alive and
// must not reallocate while the screen is used.
RadarScreen cells_screen(const std::vector<Cell>& cells) {
  RadarScreen screen;
  screen.cells = cells;
  return screen;
}

TEST(CountText, ExactAtLeastAndUnknown) {
  // A known zero prints as "0" and stays distinct from the "?" of an unknown count.
  EXPECT_EQ(count_text(Count::exact(0)), "0");
  EXPECT_EQ(count_text(Count::exact(12)), "12");
  EXPECT_EQ(count_text(Count::at_least(3)), "≥3");
  EXPECT_EQ(count_text(Count::unknown()), "?");
}

TEST(RadarMarketCaption, LongestFormThatFitsInCharacters) {
  const Market market{1234567, "Families in the city", {}};
  const RadarScreen screen = market_screen(1234567, &market);
  EXPECT_EQ(radar_market_caption(screen), "THE MARKET · ~1,234,567 FAMILIES IN THE CITY · ESTIMATE");
  EXPECT_EQ(radar_market_caption(screen, 40), "THE MARKET · ~1,234,567 · ESTIMATE");
  // This form is exactly 34 characters long, so the limit is inclusive.
  EXPECT_EQ(radar_market_caption(screen, 34), "THE MARKET · ~1,234,567 · ESTIMATE");
  // At 30 the 34-character form no longer fits, which leaves the bare 23-character one.
  EXPECT_EQ(radar_market_caption(screen, 30), "THE MARKET · ~1,234,567");
  EXPECT_EQ(radar_market_caption(screen, 3), "THE MARKET · ~1,234,567");  // nothing fits: the shortest
}

TEST(RadarMarketCaption, SourcesOfTheNumberAndTheWhat) {
  EXPECT_EQ(radar_market_caption(market_screen(std::nullopt, nullptr)), std::nullopt);

  // Thirty characters, thirty-two bytes: the limit counts characters.
  const RadarScreen estimate_only = market_screen(5000, nullptr);
  EXPECT_EQ(radar_market_caption(estimate_only, 30), "THE MARKET · ~5,000 · ESTIMATE");

  // The cited line wins over the estimate; an empty `what` adds nothing.
  const Market bare{12000, "", {}};
  EXPECT_EQ(radar_market_caption(market_screen(5000, &bare)), "THE MARKET · ~12,000 · ESTIMATE");

  // Upper case by full mapping: ß becomes SS.
  const Market streets{7, "Straßen", {}};
  EXPECT_EQ(radar_market_caption(market_screen(std::nullopt, &streets)),
            "THE MARKET · ~7 STRASSEN · ESTIMATE");
}

TEST(CellCount, WholeCellAndOneOwner) {
  const std::vector<Cell> cells = {
      cell("organic", 1, Count::exact(3), 0, {{"ana", 2}, {"unknown", 1}}),
      cell("organic", 2, Count::at_least(5), 2, {{"ana", 3}}),
      cell("organic", 3, Count::exact(4), 1, {{"bo", 3}}),
      cell("organic", 1, Count::exact(99), 0),  // a later duplicate is never read
  };
  const RadarScreen screen = cells_screen(cells);
  const std::optional<std::string> none;
  EXPECT_EQ(cell_count(screen, "organic", 1, none), Count::exact(3));
  EXPECT_EQ(cell_count(screen, "organic", 2, none), Count::at_least(5));
  // Ring 4 has no cell, which reads as unknown rather than as zero.
  EXPECT_EQ(cell_count(screen, "organic", 4, none), Count::unknown());
  EXPECT_EQ(cell_count(screen, "paid", 1, none), Count::unknown());

  EXPECT_EQ(cell_count(screen, "organic", 1, "ana"), Count::exact(2));
  EXPECT_EQ(cell_count(screen, "organic", 1, "bo"), Count::exact(0));     // exact cell, nobody anonymous
  EXPECT_EQ(cell_count(screen, "organic", 3, "bo"), Count::at_least(3));  // anonymous parties may be bo's
  // One of the four parties in ring 3 is anonymous and could be ana's, so having none on record
  // proves nothing.
  EXPECT_EQ(cell_count(screen, "organic", 3, "ana"), Count::unknown());
  // The cell itself is only a lower bound, so ana's 3 is one too.
  EXPECT_EQ(cell_count(screen, "organic", 2, "ana"), Count::at_least(3));
}

TEST(BandCount, FoldedInnerBandSumsRingsFiveToEight) {
  const std::vector<Cell> cells = {
      cell("paid", 5, Count::exact(2), 0, {}, {}, 1),
      cell("paid", 6, Count::exact(3), 0, {}, {}, 2),
      cell("team", 5, Count::exact(1), 0),
      cell("team", 6, Count::exact(1), 0),
      cell("team", 7, Count::exact(0), 0),
      cell("team", 8, Count::exact(2), 0),
      cell("paid", 1, Count::unknown(), 0, {}, {}, 0),
  };
  const RadarScreen screen = cells_screen(cells);
  // Rings 7 and 8 have no "paid" cell, so 2 + 3 is shown as a lower bound, while paying adds up to
  // 1 + 2 = 3. The ring argument is ignored for the folded band, hence the 0.
  EXPECT_EQ(band_count(screen, "paid", true, 0, {}, {}), (BandCount{"≥5", 3, false, false}));
  // All four rings are exact, including ring 7 with its known 0, so 1 + 1 + 0 + 2 stays an exact
  // 4.
  EXPECT_EQ(band_count(screen, "team", true, 0, {}, {}), (BandCount{"4", 0, false, false}));
  // Not the inner band: only the ring asked.
  EXPECT_EQ(band_count(screen, "paid", false, 6, {}, {}), (BandCount{"3", 2, false, false}));
  // A cell whose count is unknown gives the same result as the missing cells of the "brand" sector
  // below.
  EXPECT_EQ(band_count(screen, "paid", false, 1, {}, {}), (BandCount{"?", 0, true, false}));
  EXPECT_EQ(band_count(screen, "brand", true, 0, {}, {}), (BandCount{"?", 0, true, false}));
}

// Each cell here has one paying party, yet every expected paying number is 0: a kind view doesn't
// report paying. Ring 4 also shows that an unknown count is muted as soon as a kind is asked for.
TEST(BandCount, KindViewMutesCellsWithoutThatKind) {
  const std::vector<Cell> cells = {
      cell("organic", 1, Count::exact(2), 0, {}, {{"person", 2}}, 1),
      cell("organic", 2, Count::exact(3), 1, {}, {{"person", 2}}, 1),
      cell("organic", 3, Count::at_least(1), 1, {}, {}, 1),
      cell("organic", 4, Count::unknown(), 0, {}, {}, 1),
  };
  const RadarScreen screen = cells_screen(cells);
  const struct {
    std::uint64_t ring;
    const char* kind;
    BandCount want;
  } cases[] = {
      {1, "organisation", {"0", 0, false, true}},  // known, nobody anonymous, none of the kind
      {1, "person", {"2", 0, false, false}},
      {2, "person", {"≥2", 0, false, true}},  // anonymous parties may be of the kind too
      {3, "person", {"≥1", 0, false, true}},  // none of the kind seen: the band's own text
      {4, "person", {"?", 0, true, true}},
  };
  // No owner is given, so the band text that ring 3 falls back to is the whole cell's "≥1".
  for (const auto& c : cases)
    EXPECT_EQ(band_count(screen, "organic", false, c.ring, {}, std::string(c.kind)), c.want)
        << c.ring << c.kind;
}

TEST(StuckAndMovedByRing, CountOnlyThisSector) {
  const std::vector<PlacedParty> parties = {radar_test::placed("a", "organic", 2),
                                            radar_test::placed("b", "paid", 2),
                                            radar_test::placed("c", "organic", 3)};
  // "gone" has no placed party and therefore no sector, so it must not show up in any tally.
  const std::vector<Quiet> stuck = {
      {"a", "A", 2, {}, 30}, {"b", "B", 2, {}, 30}, {"c", "C", 3, {}, 25}, {"gone", "Gone", 1, {}, 40}};
  const std::vector<Move> moves = {
      {"a", "A", "organic", 1, 2, {}},             // inwards
      {"c", "C", "organic", 4, 3, {}},             // outwards
      {"n", "N", "organic", std::nullopt, 1, {}},  // new, in ring 1
      {"z", "Z", "organic", std::nullopt, 0, {}},  // new but still unaware
      {"m", "M", "organic", 0, 2, {}},
      {"b", "B", "paid", 0, 2, {}},
  };
  RadarScreen screen;
  screen.parties = parties;
  screen.stuck = stuck;
  screen.moves = moves;
  // "a" and "c" give one party each in rings 2 and 3; "b" is left out because it is placed in
  // "paid".
  EXPECT_EQ(count_stuck_by_ring(screen, "organic"), (std::map<std::uint64_t, std::uint64_t>{{2, 1}, {3, 1}}));
  EXPECT_EQ(count_stuck_by_ring(screen, "brand"), (std::map<std::uint64_t, std::uint64_t>{}));
  // "n" arrives in ring 1, while "a" (1 to 2) and "m" (0 to 2) make two for ring 2. "c" moves from
  // 4 to 3 and "z" only reaches ring 0, so neither counts.
  EXPECT_EQ(count_inward_moves_by_ring(screen, "organic"),
            (std::map<std::uint64_t, std::uint64_t>{{1, 1}, {2, 2}}));
  EXPECT_EQ(count_inward_moves_by_ring(screen, "paid"), (std::map<std::uint64_t, std::uint64_t>{{2, 1}}));
}

}  // namespace
}  // namespace tavrin::decisions
