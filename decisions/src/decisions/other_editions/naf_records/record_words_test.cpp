/*
 * Pins the small word readers with tables of input and expected result: splitting off a trailing
 * slug, reading counts and signed numbers, resolving sector words, and replacing or removing
 * characters. The ring lookup by name is tested here too, on one set of rings that is renamed and
 * then marked as the map's own. Table rows print their input on failure, which tells the cases of
 * a loop apart.
 */
#include "decisions/other_editions/naf_records/record_words.h"

#include <gtest/gtest.h>

#include "decisions/other_editions/naf_records/map_rings.h"

namespace tavrin::decisions {
namespace {

TEST(SplitVia, TakesATrailingSlugPiece) {
  struct Case {
    std::string_view text;
    std::string what;
    std::optional<std::string> via;
  };
  // A last piece that is not a valid slug stays in the text: "Rido" has a capital, so the whole
  // trimmed text comes back with no slug. Only the last dot splits, so "a · b · via x9" keeps "a ·
  // b".
  const Case cases[] = {
      {"met at the fair · via rido-k", "met at the fair", "rido-k"},
      {"met at the fair ·  via  rido-k  ", "met at the fair", "rido-k"},
      {"a · b · via x9", "a · b", "x9"},
      {"met at the fair · via Rido", "met at the fair · via Rido", std::nullopt},
      {" met · via Ada ", "met · via Ada", std::nullopt},
      {"via bob", "", "bob"},
      {"met · via ", "met · via", std::nullopt},
      {"met · via a_b", "met · via a_b", std::nullopt},
      {"met · vias bob", "met · vias bob", std::nullopt},
      {"", "", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto [what, via] = split_via(c.text);
    EXPECT_EQ(what, c.what) << c.text;
    EXPECT_EQ(via, c.via) << c.text;
  }
}

TEST(ParseCount, ReadsGroupedUnsignedDecimals) {
  struct Case {
    std::string_view text;
    std::optional<std::uint64_t> want;
  };
  // Grouping marks go before the number is read, so "12 000" gives 12000, but a tab is not such a
  // mark and "1\t2" gives none. The two 20-digit rows sit on either side of the 64-bit limit.
  const Case cases[] = {
      {"12,000", 12000},
      {"12 000", 12000},
      {"+12_000", 12000},
      {"0", 0},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++1", std::nullopt},
      {"-1", std::nullopt},
      {"12.5", std::nullopt},
      {"1\t2", std::nullopt},
      {"many", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_count(c.text), c.want) << c.text;
  EXPECT_EQ(parse_signed("-5"), -5);
  EXPECT_EQ(parse_signed("+7"), 7);
  EXPECT_EQ(parse_signed("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(parse_signed("9223372036854775808"), std::nullopt);
  EXPECT_EQ(parse_signed("soon"), std::nullopt);
}

TEST(ResolveSector, ExactFormerOrUnknown) {
  const MapScheme& growth = growth_map_scheme();
  using K = SectorMatch::Kind;
  struct Case {
    std::string_view word;
    K kind;
    std::string_view sector;
  };
  // Case and outer spaces are forgiven, inner spelling is not: "partner sales" has a space where
  // the sector has an underscore.
  const Case cases[] = {
      {" Organic ", K::Exact, "organic"}, {"PARTNER_SALES", K::Exact, "partner_sales"},
      {"Brand", K::Former, "audience"},   {"channel", K::Former, "partner_sales"},
      {"partner sales", K::Unknown, ""},  {"", K::Unknown, ""},
  };
  for (const auto& c : cases) {
    const SectorMatch m = resolve_sector(growth, c.word);
    EXPECT_EQ(m.kind, c.kind) << c.word;
    EXPECT_EQ(m.sector, c.sector) << c.word;
  }
  // Former words belong to one scheme: "brand" has a new name in the growth scheme and none in the
  // life scheme.
  EXPECT_EQ(resolve_sector(life_map_scheme(), "brand").kind, K::Unknown);
}

TEST(RingByName, MatchesNormalisedNamesAndSchemeNamesBehindDisplayNames) {
  MapRings life = scheme_rings(life_map_scheme());
  EXPECT_EQ(ring_by_name(life, "people-around_you"), 1u);
  EXPECT_EQ(ring_by_name(life, "  INNER CIRCLE "), 3u);
  EXPECT_EQ(ring_by_name(life, "friend"), std::nullopt);

  MapRings shown = life;
  // Only the display name changes, so ring 2 answers to both "pals" and the scheme's "Friends".
  shown.rings[2].name = "Pals";
  EXPECT_EQ(ring_by_name(shown, "pals"), 2u);
  EXPECT_EQ(ring_by_name(shown, "Friends"), 2u);

  MapRings own = shown;
  // The rings stay as they were; the flag alone stops the scheme's names from matching.
  own.own = true;
  EXPECT_EQ(ring_by_name(own, "Friends"), std::nullopt);
}

TEST(CharacterHelpers, ReplaceRemoveAndStrip) {
  EXPECT_EQ(replace_chars("a_b-c_", U'_', U'-', " "), "a b c ");
  // Each character is replaced by itself, so "\r\n" leaves two spaces.
  EXPECT_EQ(replace_chars("line\r\nnext", U'\n', U'\r', " "), "line  next");
  EXPECT_EQ(replace_chars("a—b", U'—', U'x', "-"), "a-b");
  EXPECT_EQ(remove_chars("1,2_3 4", U',', U'_', U' '), "1234");
  EXPECT_EQ(strip_whitespace(" a\tb\u00A0c\u3000d\n"), "abcd");
  const std::string bad = "a \xff\xfe b";
  // The bytes FF and FE never occur in valid UTF-8 and must come through in place. The expected
  // literal is cut before "b", which would otherwise be read as another hex digit of the escape.
  EXPECT_EQ(strip_whitespace(bad),
            "a\xff\xfe"
            "b");
  EXPECT_EQ(remove_chars(bad, U'a', U'b', U'c'), " \xff\xfe ");
}

}  // namespace
}  // namespace tavrin::decisions
