/*
 * Pins down title casing of words and the order in which a radar sector's label is chosen: the
 * scheme's pair, then a fixed label, then the title-cased key.
 */
#include "decisions/naf_draw/radar/sector_label.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavrin::decisions {
namespace {

TEST(TitleCaseWords, FirstLetterUpperRestLowerByFullMapping) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"partner sales", "Partner Sales"},
      {"ÉTÉ hiver", "Été Hiver"},
      {"ßtraße", "SStraße"},                 // one character becomes two
      {"a\u00a0b\tc  d", "A\u00a0B\tC  D"},  // no-break space and tab start words too
      {"", ""},
      {"  x", "  X"},
  };
  for (const auto& c : cases) EXPECT_EQ(title_case_words(c.in), c.out) << c.in;
}

TEST(RadarSectorLabel, SchemeLabelThenFixedLabelThenTitleCasedKey) {
  // The key "paid" stands twice with different labels, so the first pair has to win.
  const std::vector<std::pair<std::string, std::string>> scheme = {
      {"paid", "Ads we pay for"}, {"paid", "second"}, {"family", "Family"}};
  EXPECT_EQ(radar_sector_label("paid", scheme), "Ads we pay for");
  EXPECT_EQ(radar_sector_label("partner_sales", scheme), "Partner sales");
  EXPECT_EQ(radar_sector_label("partner_sales", {}), "Partner sales");
  // These keys have neither kind of label, so "_" becomes a space and each word gets a capital.
  // The small "s" in "Partner sales" above is what tells a fixed label from this fallback.
  EXPECT_EQ(radar_sector_label("cold_email", {}), "Cold Email");
  EXPECT_EQ(radar_sector_label("word_of_mouth", {}), "Word Of Mouth");
  EXPECT_EQ(radar_sector_label("team", {}), "Team");
  EXPECT_EQ(radar_sector_label("Paid", {}), "Paid");  // not a fixed key: title-cased
}

}  // namespace
}  // namespace tavrin::decisions
