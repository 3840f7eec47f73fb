/*
 * Parses one file that mixes good and bad tallies, then compares the full lists of records and
 * problems. Comparing whole lists also proves the order and shows that no line is reported twice.
 */
#include "decisions/other_editions/naf_records/tallies.h"

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

// The map file holds only its frontmatter, so the expected ring numbers, such as 1 for "touched",
// come from the growth scheme. Its problems are not looked at here.
MapFile growth_map() {
  Problems ignored;
  return parse_map_file(growth_map_scheme(), "acme",
                        {"Notes/brimlo/maps/acme/map.md", "---\nrecord: map\n---\n"}, ignored);
}

TEST(ParseTallies, ReadsCountedLinesAndReportsEachBadLineOnce) {
  const std::string path = "Notes/brimlo/maps/acme/tallies.md";
  const RecordText file{
      path,
      "---\nrecord: tallies\n---\n"
      "- 2025-01-05 · organic · 3-1 · 12 · readers — source: said: me\n"  // 4
      "- 2025-01-05 · organic · touched · 1,200 · readers · via blog-post — source: said: me\r\n"
      "- 2025-01-06 · Brand · people_engaged · 3 — source: said: me\n"  // 6: bad ring
      "- 2025-01-06 · Channel · Engaged · +3 — source: said: me\n"
      "- 2025-01-06 · press · Engaged · 3 — source: said: me\n"
      "- 2025-01-06 · organic · Engaged · 12.5 — source: said: me\n"
      "- 2025-01-06 · organic · Engaged — source: said: me\n"
      "- 2025-13-06 · organic · Engaged · 1 — source: said: me\n"
      "- 2025-01-06 · organic · Engaged · 1\n"
      "- 2025-01-06 · organic · Engaged · 1 — source: url: x\n"
      "* 2025-01-06 · organic · Engaged · 1 — source: said: me\n"
      "- 2025-01-07 · paid · engaged · 5 · a · b — source: said: me\n"};
  Problems problems;
  const auto tallies = parse_tallies(file, growth_map(), problems);
  const Citation me{"said", "me", std::nullopt};
  const std::vector<Tally> want{
      {"2025-01-05", "organic", 1, 1200, "readers", "blog-post", me, 5},
      {"2025-01-06", "partner_sales", 2, 3, "", std::nullopt, me, 7},
      {"2025-01-07", "paid", 2, 5, "a · b", std::nullopt, me, 15},
  };
  EXPECT_EQ(tallies, want);
  constexpr std::string_view kBad = "a tally is `date · sector · ring · count · what — source: …`";
  const Problems want_problems{
      {path, 4, std::string(kBad)},  {path, 6, std::string(kBad)},
      {path, 8, std::string(kBad)},  {path, 9, std::string(kBad)},
      {path, 10, std::string(kBad)}, {path, 11, std::string(kBad)},
      {path, 12, "no `— source:`"},  {path, 13, "a `url:` source needs `(read YYYY-MM-DD)`: a page changes"},
  };
  EXPECT_EQ(problems, want_problems);
}

}  // namespace
}  // namespace tavrin::decisions
