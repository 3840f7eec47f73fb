/*
 * Checks the title casing and the order in which labels and captions are looked up. The scheme
 * lists are passed in by hand, so a test can tell a scheme's text from the fixed one under the
 * same key. An empty list shows what the fixed tables and the fallback give alone.
 */
#include "decisions/other_editions/naf_draw/radar/sector_label.h"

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
      {"north EAST", "North East"},
  };
  for (const auto& c : cases) EXPECT_EQ(title_case_words(c.in), c.out) << c.in;
}

TEST(RadarSectorLabel, SchemeLabelThenFixedLabelThenTitleCasedKey) {
  // The repeated "paid" key pins that the first pair wins.
  const std::vector<std::pair<std::string, std::string>> scheme = {
      {"paid", "Ads we pay for"}, {"paid", "second"}, {"family", "Family"}};
  EXPECT_EQ(radar_kind_label("paid", scheme), "Ads we pay for");
  // A scheme that lacks the key falls through to the fixed label, just as an empty one does.
  EXPECT_EQ(radar_kind_label("partner_sales", scheme), "Partner sales");
  EXPECT_EQ(radar_kind_label("partner_sales", {}), "Partner sales");
  EXPECT_EQ(radar_kind_label("cold_email", {}), "Cold Email");
  EXPECT_EQ(radar_kind_label("word_of_mouth", {}), "Word Of Mouth");
  EXPECT_EQ(radar_kind_label("team", {}), "Team");
  EXPECT_EQ(radar_kind_label("Paid", {}), "Paid");  // not a fixed key: title-cased
  EXPECT_EQ(radar_kind_label("inbound_calls", {}), "Inbound Calls");
}

TEST(RadarSectorCaption, SchemeCaptionThenFixedCaptionThenNothing) {
  const std::vector<std::pair<std::string, std::string>> scheme = {{"paid", "Ads"}, {"family", "Kin"}};
  EXPECT_EQ(radar_sector_caption("paid", scheme), "Ads");
  EXPECT_EQ(radar_sector_caption("family", scheme), "Kin");
  EXPECT_EQ(radar_sector_caption("team", scheme), "Everyone\u2019s own relationships");
  EXPECT_EQ(radar_sector_caption("partner_sales", {}), "Companies sell you, for a cut");
  // "brand" and "cold_email" end empty for want of a fixed caption; unlike a label, a caption is
  // never made from the key.
  EXPECT_EQ(radar_sector_caption("brand", {}), "");
  EXPECT_EQ(radar_sector_caption("cold_email", {}), "");
}

}  // namespace
}  // namespace tavrin::decisions
