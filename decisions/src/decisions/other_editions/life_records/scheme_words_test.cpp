/*
 * Checks which editions have map words, that the lists inside one edition fit each other, and that
 * chosen texts read exactly as expected. The first test compares list sizes, so it catches a row
 * added to one list and forgotten in its partner. The second compares single entries, including
 * ones that Nestora inherits or changes by position.
 */
#include "decisions/other_editions/life_records/scheme_words.h"

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

TEST(SchemeWords, OnlyTheMapEditionsHaveWords) {
  const std::pair<Edition, const char*> with[] = {
      {Edition::tavrin, "tavrin"}, {Edition::brimlo, "brimlo"}, {Edition::nestora, "nestora"}};
  for (const auto& [edition, id] : with) {
    const auto words = map_scheme_words(edition);
    // ASSERT ends the test here when an edition has no words, because the lines below read through
    // the optional.
    ASSERT_TRUE(words) << id;
    EXPECT_EQ(words->edition, id);
    EXPECT_EQ(words->sector_labels.size(), words->sector_descriptions.size()) << id;
    EXPECT_EQ(words->kind_labels.size(), words->kind_labels_singular.size()) << id;
    EXPECT_EQ(words->view_labels.size(), 5u) << id;
    // The descriptions are optional, so their count is compared with the ring labels only where an
    // edition has them.
    if (words->ring_descriptions) {
      EXPECT_EQ(words->ring_descriptions->size(), words->ring_labels.size()) << id;
    }
  }
  for (const Edition edition : {Edition::sorvel, Edition::kovrix, Edition::pellix, Edition::quobel})
    EXPECT_FALSE(map_scheme_words(edition));
}

// The literals are repeated here on purpose of comparison, so changing a text in a builder means
// changing it here too.
TEST(SchemeWords, TextsAsTheEditionsWriteThem) {
  const SchemeWords life = *map_scheme_words(Edition::tavrin);
  const SchemeWords growth = *map_scheme_words(Edition::brimlo);
  const SchemeWords stages = *map_scheme_words(Edition::nestora);

  EXPECT_EQ(life.ring_labels, (std::vector<std::string>{"Acquaintances", "People around you", "Friends",
                                                        "Inner circle", "Family"}));
  // Brimlo's ring names come from the growth scheme, so renaming its first or last ring there
  // fails here.
  EXPECT_EQ(growth.ring_labels.front(), "Unaware");
  EXPECT_EQ(growth.ring_labels.back(), "Ambassador");
  EXPECT_EQ(stages.ring_labels.size(), 9u);
  EXPECT_EQ(stages.ring_word, (WordPair{"stage", "stages"}));
  EXPECT_EQ(growth.party_word.plural, "people and organisations");

  EXPECT_EQ(life.ask_placeholder, "Tell it who someone is, or ask about the people in your life\u2026");
  // A caption the life edition does not set must stay empty.
  EXPECT_EQ(life.paying_label, "");
  EXPECT_EQ(growth.inner_band_label, "USING IT \u00b7 5\u20138");
  EXPECT_EQ(stages.market_unknown, "THE MARKET: UNKNOWN \u00b7 TELL IT WHO YOU SELL TO");
  EXPECT_EQ(growth.at_least_prefix, "At least ");
  EXPECT_EQ(stages.some_paying, "; {paying} of them have paid");
  EXPECT_EQ(growth.sector_descriptions[2],
            (std::pair<std::string, std::string>{"team", "Everyone\u2019s own relationships"}));
  // Entries 0 and 3 are the ones Nestora renames by position. Checking the key together with the
  // text shows that the right kind was renamed, and entry 1 shows that its neighbour kept Brimlo's
  // word.
  EXPECT_EQ(stages.kind_labels.front(), (std::pair<std::string, std::string>{"customer", "Clients"}));
  EXPECT_EQ(stages.kind_labels_singular[3], (std::pair<std::string, std::string>{"tester", "Pilot"}));
  EXPECT_EQ(stages.kind_labels[1], (std::pair<std::string, std::string>{"partner", "Partners"}));
  // The party word, the prefix and the map word are not set by Nestora, so these three checks
  // cover what it takes over from Brimlo.
  EXPECT_EQ(stages.party_word, growth.party_word);
  EXPECT_EQ(stages.at_least_prefix, "At least ");
  EXPECT_EQ(stages.map_word, (WordPair{"map", "maps"}));
  EXPECT_EQ(life.view_labels[3], (std::pair<std::string, std::string>{"lifelines", "Timeline"}));
  EXPECT_EQ(growth.view_labels[4], (std::pair<std::string, std::string>{"board", "Commitments"}));
  EXPECT_FALSE(growth.ring_descriptions);
  EXPECT_EQ(life.ring_descriptions->at(1), "at work, nearby, or in a month you wrote");
  EXPECT_FALSE(life.meetings_mode);
  EXPECT_FALSE(growth.meetings_mode);
  EXPECT_TRUE(stages.meetings_mode);
}

}  // namespace
}  // namespace tavrin::decisions
