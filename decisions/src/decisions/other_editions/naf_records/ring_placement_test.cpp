/*
 * Runs tables of log lines through the placement on three maps: the growth scheme, the life
 * scheme, and a map with its own rings. Each case names the expected ring, the start date and the
 * number of the line that gave the reason, and one shared check compares them. The lines carry
 * arbitrary numbers and are often listed out of date order, so the results show which line won and
 * not just where it stood.
 */
#include "decisions/other_editions/naf_records/ring_placement.h"

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

MapFile map_of(const MapScheme& scheme) {
  MapFile map;
  map.rings = scheme_rings(scheme);
  return map;
}

// The number serves only to identify the line in the expected result; placement itself does not
// read it.
LogLine line(std::string date, std::string event, std::uint64_t at = 0) {
  LogLine out;
  out.date = std::move(date);
  out.event = std::move(event);
  out.file = "p.md";
  out.line = at;
  return out;
}

struct Case {
  std::string_view name;
  std::vector<LogLine> lines;
  std::string today;
  std::uint64_t ring;
  std::string ring_name;
  std::optional<std::uint64_t> because;  // the line number of the placing line
  std::optional<std::string> since;
};

void check(const Case& c, const MapFile& map, std::int64_t window) {
  const Placement p = place_in_ring(c.lines, map, c.today, window);
  EXPECT_EQ(p.ring, c.ring) << c.name;
  EXPECT_EQ(p.ring_name, c.ring_name) << c.name;
  EXPECT_EQ(p.since, c.since) << c.name;
  // This one asserts, because a mismatch must end the check before the line number is read from an
  // empty optional.
  ASSERT_EQ(p.because.has_value(), c.because.has_value()) << c.name;
  if (p.because) {
    EXPECT_EQ(p.because->line, *c.because) << c.name;
  }
}

TEST(PlaceInRing, GrowthMap) {
  const MapFile map = map_of(growth_map_scheme());
  const Case cases[] = {
      {"no lines", {}, "2025-06-01", 0, "Unaware", std::nullopt, std::nullopt},
      {"highest ring wins",
       {line("2025-02-01", "replied", 2), line("2025-01-10", "visited", 1)},
       "2025-06-01",
       2,
       "Engaged",
       2,
       "2025-02-01"},
      {"since the first, because the last at the top",
       {line("2025-03-05", "asked", 2), line("2025-03-01", "asked_demo", 1), line("2025-01-01", "met", 3)},
       "2025-06-01",
       3,
       "Considering",
       2,
       "2025-03-01"},
      {"a day keeps its input order",
       {line("2025-03-01", "asked", 7), line("2025-03-01", "asked_demo", 4)},
       "2025-06-01",
       3,
       "Considering",
       4,
       "2025-03-01"},
      {"future and invalid dates are left out",
       {line("2025-07-01", "paid", 1), line("2025-5-01", "signed", 2), line("2025-05-01", "note", 3),
        line("2025-05-02", "visited", 4)},
       "2025-06-01",
       1,
       "Touched",
       4,
       "2025-05-02"},
      {"an invalid today limits nothing",
       {line("2099-07-01", "paid", 1), line("2000-01-01", "renewed", 2)},
       "today",
       6,
       "Returning",
       2,
       "2000-01-01"},
      {"a lapse wipes out first use before it",
       {line("2025-01-01", "first_use", 1), line("2025-02-01", "lapsed", 2), line("2025-03-01", "asked", 3)},
       "2025-06-01",
       3,
       "Considering",
       3,
       "2025-03-01"},
      {"first use after the lapse counts again",
       {line("2025-01-01", "first_use", 1), line("2025-02-01", "lapsed", 2), line("2025-03-01", "asked", 3),
        line("2025-04-01", "first_use", 4)},
       "2025-06-01",
       5,
       "Started",
       4,
       "2025-04-01"},
      {"the lapse on the same day as first use wipes it",
       {line("2025-02-01", "first_use", 1), line("2025-02-01", "lapsed", 2), line("2025-01-01", "met", 3)},
       "2025-06-01",
       2,
       "Engaged",
       3,
       "2025-01-01"},
      {"a renewal older than the window does not count",
       {line("2025-01-01", "renewed", 1), line("2025-01-01", "met", 2)},
       "2026-02-05",
       2,
       "Engaged",
       2,
       "2025-01-01"},
      {"a renewal at the window's edge counts",
       {line("2025-02-05", "renewed", 1), line("2025-01-01", "met", 2)},
       "2026-02-05",
       6,
       "Returning",
       1,
       "2025-02-05"},
  };
  // The window matters only to the two renewal cases judged on 2026-02-05: the one from 2025-01-01
  // is 400 days old and drops out, the one from 2025-02-05 is exactly 365 days old and stays.
  for (const auto& c : cases) check(c, map, 365);
}

TEST(PlaceInRing, LifeMapHasNoLapseRule) {
  const MapFile map = map_of(life_map_scheme());
  // "family" predates the lapse and still holds ring 4, and the later "around" does not take its
  // place. The start date therefore stays at 2025-01-01.
  const Case cases[] = {
      {"no lines", {}, "2025-06-01", 0, "Acquaintances", std::nullopt, std::nullopt},
      {"a lapse changes nothing",
       {line("2025-01-01", "family", 1), line("2025-02-01", "lapsed", 2), line("2025-03-01", "around", 3)},
       "2025-06-01",
       4,
       "Family",
       1,
       "2025-01-01"},
  };
  for (const auto& c : cases) check(c, map, 90);
}

TEST(PlaceInRing, ReadsTheMapsOwnRings) {
  MapFile map = map_of(growth_map_scheme());
  map.rings.own = true;
  // The scheme still supplies the name of the first-use event, but its ring comes from this list.
  // "paid" on ring 2 predates the lapse and is wiped; "met" comes after it and counts, although it
  // too is on a ring the lapse reaches.
  map.rings.rings = {{0, "Out", {}}, {1, "In", {"met", "first_use"}}, {2, "Deep", {"paid"}}};
  // first_use sits on ring 1 here, so the lapse wipes rings 1 and up before it.
  const Case c{"own rings",
               {line("2025-01-01", "paid", 1), line("2025-02-01", "lapsed", 2), line("2025-03-01", "met", 3)},
               "2025-06-01",
               1,
               "In",
               3,
               "2025-03-01"};
  check(c, map, 90);
}

}  // namespace
}  // namespace tavrin::decisions
