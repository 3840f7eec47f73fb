// Every map record reader takes whatever bytes a file holds: random bytes, invalid UTF-8 and
// near-miss record text must give problems, never a throw or a crash.
#include <algorithm>
#include <array>
#include <random>

#include <gtest/gtest.h>

#include "decisions/other_editions/naf_records/log_lines.h"
#include "decisions/other_editions/naf_records/map_analysis.h"
#include "decisions/other_editions/naf_records/map_file.h"
#include "decisions/other_editions/naf_records/map_number.h"
#include "decisions/other_editions/naf_records/naf_date.h"
#include "decisions/other_editions/naf_records/record_body.h"
#include "decisions/other_editions/naf_records/record_keys.h"
#include "decisions/other_editions/naf_records/record_words.h"
#include "decisions/other_editions/naf_records/ring_placement.h"
#include "decisions/other_editions/naf_records/tallies.h"
#include "decisions/other_editions/naf_records/who_record.h"

namespace tavrin::decisions {
namespace {

// Pieces of record syntax, broken UTF-8 among them, so random texts reach the deep paths.
constexpr std::array<std::string_view, 55> kFragments{"---\n",
                                                      "record: map\n",
                                                      "record: who\n",
                                                      "name: x\n",
                                                      "shared: [none]\n",
                                                      "market_estimate: 12,000\n",
                                                      "returning_window_days: -5\n",
                                                      "type: person\n",
                                                      "## Rings\n",
                                                      "## Sources\n",
                                                      "## Maturity\n",
                                                      "## Market\n",
                                                      "## Lede\n",
                                                      "## Log\n",
                                                      "## Connections\n",
                                                      "- ",
                                                      "* ",
                                                      "\u00B7",
                                                      " \u00B7 ",
                                                      "\u2014 source:",
                                                      "\u2014 rings ",
                                                      "-- source:",
                                                      "mail: x",
                                                      "url: y (read ",
                                                      "2025-02-30",
                                                      ")",
                                                      "1st",
                                                      "2nd via ",
                                                      "since ",
                                                      "via ",
                                                      "0-8",
                                                      ",",
                                                      ":",
                                                      "\n",
                                                      "\r\n",
                                                      "\xff",
                                                      "\xc3",
                                                      "\xe2\x80",
                                                      "\xed\xa0\x80",
                                                      "\xf4\x90\x80\x80",
                                                      "record: party\n",
                                                      "record: asset\n",
                                                      "## Business case\n",
                                                      "## Links\n",
                                                      "## Pieces\n",
                                                      "amount: ",
                                                      "value: paying\n",
                                                      "owned: ",
                                                      " followed",
                                                      "..",
                                                      "(assumption)",
                                                      "1e999",
                                                      "part_of: ",
                                                      "2025-01-01",
                                                      "first_use"};

// Joins 0 to 60 pieces, each drawn anew: one time in four a single raw byte, otherwise a whole
// fragment. At 30 pieces on average, a text gets 7 or 8 raw bytes among some 22 fragments, so it
// resembles a record but is damaged in places. Zero pieces gives the empty text, which is to be
// expected in about 49 of 3000 rounds.
std::string random_text(std::mt19937& rng) {
  std::string out;
  const int pieces = std::uniform_int_distribution<int>(0, 60)(rng);
  for (int i = 0; i < pieces; ++i) {
    if (std::uniform_int_distribution<int>(0, 3)(rng) == 0) {
      // NUL can come up, and so can the bytes from 0x80 up, which on their own are not valid
      // UTF-8. The draw is made as int because the standard does not list char among the types
      // uniform_int_distribution takes.
      out += static_cast<char>(std::uniform_int_distribution<int>(0, 255)(rng));
    } else {
      // The upper bound is inclusive, hence size() - 1; size() itself would index past the array.
      out += kFragments[std::uniform_int_distribution<std::size_t>(0, kFragments.size() - 1)(rng)];
    }
  }
  return out;
}

// Checks that a problem's line number points into the text it was raised for. EXPECT rather than
// ASSERT lets one text report each stray line it caused.
void expect_lines_within(const Problems& problems, const std::string& text) {
  const auto lines = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  for (const Problem& p : problems) {
    if (!p.line) continue;
    EXPECT_TRUE(*p.line >= 1 && *p.line <= lines) << p.message;
  }
}

// Each round feeds one random text to the readers in three stages: as a record, where later calls
// also get the map and party parsed from it; as a bare argument to the small readers; and as the
// files of a notes snapshot that is listed, loaded and analysed. Beyond not throwing, ring numbers
// must stay below the map's ring count, so even a text that makes no sense as a map has to yield
// at least one ring.
TEST(MapReaders, TakeAnyBytesWithoutThrowing) {
  // The fixed seed brings a failing round back on the next run with the same standard library.
  // Editing the fragments or the draws in random_text changes which texts the rounds see.
  std::mt19937 rng(20250217);
  const std::array<const MapScheme*, 2> schemes{&life_map_scheme(), &growth_map_scheme()};
  for (int round = 0; round < 3000; ++round) {
    const std::string text = random_text(rng);
    // Even rounds use the life scheme and odd ones the growth scheme, 1500 texts each.
    const MapScheme& scheme = *schemes[round % 2];
    const RecordText record{"Notes/brimlo/maps/a/map.md", text};
    // The block is a macro argument, and only parentheses shield commas from the preprocessor, so
    // a template type with two arguments written directly in it would split the argument. The
    // record parsers share one problem list, which can be checked against one line count because
    // they read the same text. The text streamed at the end shows the input that failed.
    ASSERT_NO_THROW({
      Problems problems;
      const MapFile map = parse_map_file(scheme, "a", record, problems);
      parse_tallies(record, map, problems);
      parse_who_record(record, problems);
      parse_log_section(
          record, [&](std::string_view w) { return is_party_event(scheme, w); }, problems);
      const PartyRecord party = parse_party_record(record, scheme, problems);
      parse_opportunity_record(record, scheme, problems);
      parse_asset_record(record, problems);
      expect_lines_within(problems, text);
      const Placement placed = place_in_ring(party.log, map, text, 90);
      EXPECT_LT(placed.ring, map.rings.rings.size());
      for (const SectorSource& s : map.sources)
        for (std::uint64_t i : s.rings) EXPECT_LT(i, map.rings.rings.size());

      (void)parse_connection_line(text);
      (void)parse_log_line(text);
      (void)parse_citation(text);
      (void)parse_business_case_line(text);
      (void)parse_asset_link(text);
      (void)parse_pieces_count(text);
      (void)parse_decimal_number(text);
      (void)naf_parse_date(text);
      (void)split_via(text);
      (void)parse_count(text);
      (void)strip_whitespace(text);
      (void)read_list_field(text, "shared");
      (void)section_lines(body_after_frontmatter(text), "Log");
      (void)ring_by_name(map.rings, text);
      (void)resolve_sector(scheme, text);

      NotesSnapshot notes;
      notes.files.emplace(normalise_relative_path(text) + "/map.md", text);
      notes.files.emplace(std::string(scheme.maps_dir) + "/" + text + "/map.md", text);
      // One full map of this text in every role, so the analysis meets all its records.
      for (std::string_view role :
           {"/f/map.md", "/f/tallies.md", "/f/parties/x.md", "/f/opportunities/x.md", "/f/assets/x.md"})
        notes.files.emplace(std::string(scheme.maps_dir) + std::string(role), text);
      notes.files.emplace(std::string(scheme.who_dir) + "/x.md", text);
      for (const auto& [name, body] : list_maps(scheme, notes)) {
        // Whatever list_maps names must load from the same snapshot, however odd the folder name
        // built from the random text.
        const auto loaded = load_map(scheme, notes, name);
        // A failure here returns from the test body, so the remaining rounds are skipped as well.
        ASSERT_TRUE(loaded) << name;
        (void)analyse_map(scheme, *loaded);
      }
    }) << text;
  }
}

}  // namespace
}  // namespace tavrin::decisions
