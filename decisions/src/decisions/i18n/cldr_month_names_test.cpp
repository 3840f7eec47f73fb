/*
 * Checks the order of the generated month table, the lookup by language code, and sample names
 * from several scripts. The samples favour languages whose forms differ between a date and a month
 * standing alone.
 */
#include "decisions/i18n/cldr_month_names.h"

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

TEST(CldrMonthNamesTest, HoldsTheFourListsOfTheDrawingLanguages) {
  const auto table = cldr_month_names_table();
  ASSERT_EQ(table.size(), 23u);
  // Strictly ascending means sorted and without duplicates, as the binary search in
  // cldr_month_names needs.
  for (std::size_t i = 1; i < table.size(); ++i) EXPECT_LT(table[i - 1].language, table[i].language);
  EXPECT_EQ(cldr_month_names("en"), nullptr);
  // Codes must match whole: a tag with a region is not cut down to its language.
  EXPECT_EQ(cldr_month_names("sv-FI"), nullptr);

  const CldrMonthNames* fi = cldr_month_names("fi");
  ASSERT_NE(fi, nullptr);
  EXPECT_EQ(fi->format_wide[0], "tammikuuta");
  EXPECT_EQ(fi->standalone_wide[0], "tammikuu");
  EXPECT_EQ(fi->standalone_abbreviated[0], "tammi");
  const CldrMonthNames* de = cldr_month_names("de");
  ASSERT_NE(de, nullptr);
  // Index 8 is September, where the two German abbreviations differ.
  EXPECT_EQ(de->format_abbreviated[8], "Sept.");
  EXPECT_EQ(de->standalone_abbreviated[8], "Sep");
  EXPECT_EQ(de->format_abbreviated[2], "März");
  EXPECT_EQ(cldr_month_names("sv")->format_abbreviated[4], "maj");
  EXPECT_EQ(cldr_month_names("pl")->format_wide[0], "stycznia");
  EXPECT_EQ(cldr_month_names("ru")->format_abbreviated[0], "янв.");
  EXPECT_EQ(cldr_month_names("ja")->standalone_wide[0], "1月");
  EXPECT_EQ(cldr_month_names("ko")->format_abbreviated[0], "1월");
}

}  // namespace
}  // namespace tavrin::decisions
