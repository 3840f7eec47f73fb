/*
 * Checks the drawing words from the scheme's labels to the network picture's seed. Date tests run
 * twice over the same ground: first with a given slot, where a missing pattern shows as none, then
 * through the label function, which picks the slot and falls back to English. The seed test builds
 * a small summary by hand, so the rules for owners and uncounted sectors can be read from its
 * cells.
 */
#include "decisions/i18n/drawing_words.h"

#include <gtest/gtest.h>

#include "decisions/other_editions/naf_records/map_screen.h"

namespace tavrin::decisions {
namespace {

// Changes the language alone, as a request's locale would. The other labels stay those of the
// brimlo scheme, and SectorLabels below depends on that.
DrawingWords words_in(std::string language) {
  DrawingWords words = english_drawing_words(*map_scheme_words(Edition::brimlo));
  words.language = std::move(language);
  return words;
}

TEST(DrawingWords, EnglishDefaultsTakeTheSchemesLabels) {
  const DrawingWords life = english_drawing_words(*map_scheme_words(Edition::tavrin));
  EXPECT_EQ(life.language, "en");
  EXPECT_FALSE(life.region);
  EXPECT_EQ(life.newest_label, "First seen");
  EXPECT_EQ(life.not_ours, "{kind} \u00b7 not ours");
  EXPECT_EQ(life.future_arrow, "TODAY \u00b7 FUTURE \u2192");
  EXPECT_EQ(life.counted_not_named, "{count} {what}, counted, not one by one \u203a");
  EXPECT_EQ(life.sector_labels.size(), 5u);
  EXPECT_EQ(life.sector_labels.begin()->first, "elsewhere");  // sorted by key
  EXPECT_EQ(life.sector_descriptions.at("friends"), "The people you chose");
  // A second scheme with another newest label shows that this text comes from the scheme and is
  // not fixed.
  EXPECT_EQ(english_drawing_words(*map_scheme_words(Edition::nestora)).newest_label, "New contacts");
}

TEST(DrawingWords, FormatDatePattern) {
  struct Case {
    const char* language;
    int pattern;
    std::int64_t month;
    std::optional<std::string> text;
  };
  // The refusals stop at different points: "deu" at the length check, months 0 and 13 at the range
  // check, "en" and "xx" at the table, and slot 5 at the pattern lookup.
  const Case cases[] = {
      {"de", 2, 5, "3. Mai 2024"}, {"ru", 2, 5, "3 мая 2024\u202Fг."}, {"es", 0, 5, "3 de mayo"},
      {"ja", 1, 5, "5月3日"},      {"cs", 1, 5, "3.\u202F5."},         {"pt", 2, 5, "3 de mai. de 2024"},
      {"sv", 4, 5, "maj"},         {"en", 2, 5, std::nullopt},         {"de", 2, 0, std::nullopt},
      {"de", 2, 13, std::nullopt}, {"de", 5, 5, std::nullopt},         {"deu", 2, 5, std::nullopt},
      {"xx", 2, 5, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(format_date_pattern(words_in(c.language), c.pattern, 2024, c.month, 3), c.text)
        << c.language << " " << c.pattern << " " << c.month;
}

TEST(DrawingWords, DateLabelFollowsTheLanguageAndTheYear) {
  struct Case {
    const char* language;
    const char* date;
    const char* today;
    const char* label;
  };
  // The two Swedish rows differ only in `today`: within 2024 the label uses slot 1, from 2025 slot
  // 2 with the year. "soon" is shorter than ten characters, so it is never parsed and comes back
  // through the English form.
  const Case cases[] = {
      {"sv", "2024-05-03", "2024-11-20", "3 maj"},
      {"sv", "2024-05-03", "2025-01-02", "3 maj 2024"},
      {"en", "2024-05-03", "2024-11-20", "3 May"},
      {"en", "2024-05-03", "2025-01-02", "3 May 2024"},
      {"de", "2024-05-03T09:30", "2024-01-01", "3. Mai"},
      {"de", "2025-02-30", "2025-01-01", "2. März"},  // a day past the month's end counts on
      {"sv", "soon", "2024-11-20", "soon"},
      {"en", "2024-13-01", "2024-11-20", "2024-13-01"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(i18n_date_label(words_in(c.language), c.date, c.today), c.label) << c.language << " " << c.date;
}

TEST(DrawingWords, SectorLabels) {
  const DrawingWords words = words_in("en");
  // "Partner sales" with a small "s" shows that the scheme's own label was used; made from the
  // key, it would read "Partner Sales". "éTé" shows that the first character may take two bytes
  // and that the rest keeps its case.
  const std::pair<const char*, const char*> cases[] = {
      {"partner_sales", "Partner sales"},
      {"channel", "Channel"},
      {"brand", "Brand"},
      {"word_of_mouth", "Word Of Mouth"},
      {"ACME_deals", "ACME Deals"},
      {"éTé", "ÉTé"},
      {"a__b", "A  B"},
      {"", ""},
  };
  for (const auto& [sector, label] : cases) EXPECT_EQ(map_kind_label(words, sector), label) << sector;
}

TEST(DrawingWords, CountText) {
  EXPECT_EQ(format_count_at_least(Count::at_least(12)), "\u226512");
  EXPECT_EQ(format_count_at_least(Count::exact(0)), "0");
  EXPECT_EQ(format_count_at_least(Count::unknown()), "?");
}

TEST(DrawingWords, NetworkSeedFromTheSummary) {
  MapScreen screen;
  Summary& s = screen.summary;
  s.sectors = {"organic", "team", "paid"};
  // Sets just the three fields that all the cells need; owners are added afterwards through
  // back(), which must follow the push_back of its own cell.
  const auto cell = [](std::string sector, std::uint64_t ring, Count count) {
    Cell c;
    c.sector = std::move(sector);
    c.ring = ring;
    c.count = count;
    return c;
  };
  // organic: counted in ring 0 only, which does not count; later cells of a ring are not looked at.
  s.cells.push_back(cell("organic", 0, Count::exact(4)));
  s.cells.push_back(cell("organic", 2, Count::unknown()));
  s.cells.push_back(cell("organic", 2, Count::exact(1)));
  // team: a lower bound in ring 8 counts.
  s.cells.push_back(cell("team", 3, Count::unknown()));
  // alpha is named here and again in ring 8 but may appear once in the seed. beta stands first on
  // purpose, so that a missing sort would show.
  s.cells.back().by_owner = {{"beta", 1}, {"alpha", 2}};
  s.cells.push_back(cell("team", 8, Count::at_least(2)));
  s.cells.back().by_owner = {{"alpha", 1}};
  // An exact zero is still a count, so "paid" is not among the uncounted sectors.
  s.cells.push_back(cell("paid", 1, Count::exact(0)));
  s.cells.back().by_owner = {{"zed", 1}};  // not a team cell

  const NetworkViewSeed seed = network_view_seed(screen);
  // The sectors keep the summary's order, in contrast to the owners, which are sorted.
  EXPECT_EQ(seed.sectors, (std::vector<std::string>{"organic", "team", "paid"}));
  EXPECT_EQ(seed.team_members, (std::vector<std::string>{"alpha", "beta"}));
  EXPECT_EQ(seed.uncounted_sectors, (std::vector<std::string>{"organic"}));
}

}  // namespace
}  // namespace tavrin::decisions
