/*
 * Runs both text readers over tables of literal inputs and exact results, with no files involved.
 * A failing row prints its label or input and the remaining rows still run.
 */
#include "utils/file_photo_facts.h"

#include <gtest/gtest.h>

namespace tavrin::utils {
namespace {

TEST(FilePhotoFactsTest, XmpPeopleNames) {
  using Names = std::vector<std::string>;
  // The key is followed directly by an equals sign, which is not well-formed XML but enough for a
  // text scan. Two rows put this name first in the packet and still expect it last.
  const std::string mp = R"(<MPReg:PersonDisplayName="Ann &amp; Bo"/>)";
  struct Case {
    const char* what;
    std::string bytes;
    Names names;
  } cases[] = {
      {"no packet", "JFIF mwg-rs:Name=\"Eve\"", {}},
      {"element and attribute give one name",
       "\xff\xd8<x:xmpmeta><mwg-rs:Name>  Eve </mwg-rs:Name><r mwg-rs:Name=\"Eve\"/></x:xmpmeta>",
       {"Eve"}},
      {"entities",
       "<x:xmpmeta>" + mp + "<mwg-rs:Name>A &amp;quot;B&apos;</mwg-rs:Name></x:xmpmeta>",
       {"A \"B'", "Ann & Bo"}},
      {"regions schema first whatever the order",
       "<x:xmpmeta>" + mp + "<r mwg-rs:Name=\"Cy\"/></x:xmpmeta>",
       {"Cy", "Ann & Bo"}},
      {"only the first packet",
       "<x:xmpmeta><r mwg-rs:Name=\"A\"/></x:xmpmeta><x:xmpmeta><r mwg-rs:Name=\"B\"/>",
       {"A"}},
      {"a longer key carries no value", "<x:xmpmeta><r mwg-rs:NameX=\"A\" mwg-rs:Name=\"\"/>", {}},
      {"unclosed packet and value run to the end", "<x:xmpmeta><r mwg-rs:Name=\"Dee", {"Dee"}},
  };
  // Whole lists are compared, so order and repeated names count as well.
  for (const auto& c : cases) EXPECT_EQ(xmp_people_names(c.bytes), c.names) << c.what;
}

TEST(FilePhotoFactsTest, UtcOffsets) {
  // "+1:5" is 3600 + 5 * 60 = 3900. In "+-1:00" the hours carry their own minus, giving -3600,
  // while "+:30" fails on its empty hours.
  const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
      {"+05:30", 19800},           {"-03:00", -10800},  {"  +01:00 ", 3600},     {"+1:5", 3900},
      {"+-1:00", -3600},           {"Z", std::nullopt}, {"+0530", std::nullopt}, {"05:30", std::nullopt},
      {"+05:30:00", std::nullopt}, {"", std::nullopt},  {"+:30", std::nullopt},
  };
  for (const auto& [text, seconds] : cases) EXPECT_EQ(parse_utc_offset_seconds(text), seconds) << text;
}

}  // namespace
}  // namespace tavrin::utils
