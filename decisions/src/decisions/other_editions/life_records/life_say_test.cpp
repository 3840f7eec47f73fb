/*
 * Checks the party path, the wire words and the exact record text after a say. log_line spells the
 * expected entry, and whole records are compared, so a stray blank line or a moved front matter
 * line fails the test.
 */
#include "decisions/other_editions/life_records/life_say.h"

#include <gtest/gtest.h>

#include "codec/json_read.h"

namespace tavrin::decisions {
namespace {

// The date stands twice because a say cites the day it was made as its own source.
std::string log_line(std::string_view event, std::string_view said) {
  return "- 2025-03-01 \u00b7 " + std::string(event) + " \u00b7 " + std::string(said) +
         " \u2014 source: said:person 2025-03-01";
}

TEST(LifeSay, PartyPath) {
  EXPECT_EQ(life_party_path("anna"), "Notes/tavrin/maps/life/parties/anna.md");
}

TEST(LifeSay, WireWords) {
  // The inner quotes belong to the input: each case is a complete JSON string.
  const std::pair<const char*, LifeSayRing> cases[] = {
      {"\"family\"", LifeSayRing::family},       {"\"close\"", LifeSayRing::close},
      {"\"friend\"", LifeSayRing::friend_},      {"\"colleague\"", LifeSayRing::colleague},
      {"\"neighbour\"", LifeSayRing::neighbour}, {"\"acquaintance\"", LifeSayRing::acquaintance},
  };
  for (const auto& [json, ring] : cases)
    EXPECT_EQ(codec::from_json_text<LifeSayRing>(json).value(), ring) << json;
  // Words match by exact case. Column 8 is the closing quote of the eight-character input.
  const auto wrong_case = codec::from_json_text<LifeSayRing>("\"Family\"");
  ASSERT_FALSE(wrong_case);
  EXPECT_EQ(
      wrong_case.error().to_string(),
      "unknown variant `Family`, expected one of `family`, `close`, `friend`, `colleague`, `neighbour`, "
      "`acquaintance` at line 1 column 8");
}

TEST(LifeSay, SectorAndKindByWhatWasSaid) {
  // Starts as other and elsewhere, so the `close` row shows both lines left alone, while
  // `acquaintance` sets the values they already have.
  const std::string record = "---\nrecord: party\nwho: anna\nkind: other\nsector: elsewhere\n---\n\n## Log\n";
  struct Case {
    LifeSayRing ring;
    const char* event;
    const char* kind;
    const char* sector;
  };
  const Case cases[] = {
      {LifeSayRing::family, "family", "family", "family"},
      {LifeSayRing::close, "close", "other", "elsewhere"},
      {LifeSayRing::friend_, "friend", "friend", "friends"},
      {LifeSayRing::colleague, "around", "colleague", "work"},
      {LifeSayRing::neighbour, "around", "neighbour", "neighbourhood"},
      {LifeSayRing::acquaintance, "note", "other", "elsewhere"},
  };
  for (const auto& c : cases) {
    // Kind stays above sector, as in the input: lines that exist are changed in place.
    const std::string expected = std::string("---\nrecord: party\nwho: anna\nkind: ") + c.kind +
                                 "\nsector: " + c.sector + "\n---\n\n## Log\n" +
                                 log_line(c.event, "we talked") + "\n";
    // The blanks around the words are there to be trimmed.
    EXPECT_EQ(place_on_life_ring(record, c.ring, " we talked ", "2025-03-01"), expected) << c.event;
  }
}

// With neither line present, both are added at the end of the front matter in the order they are
// set, sector before kind. Empty words still give an entry, with two spaces where they would
// stand.
TEST(LifeSay, FriendInsertsSectorThenKind) {
  EXPECT_EQ(place_on_life_ring(
                "---\nrecord: party\nwho: anna\n---\n\n## Log\n\n- 2024-01-01 \u00b7 appeared \u00b7 x "
                "\u2014 source: file:a.md\n",
                LifeSayRing::friend_, "", "2025-03-01"),
            "---\nrecord: party\nwho: anna\nsector: friends\nkind: friend\n---\n\n## Log\n\n- 2024-01-01 "
            "\u00b7 appeared "
            "\u00b7 x \u2014 source: file:a.md\n" +
                log_line("friend", "") + "\n");
}

TEST(LifeSay, LogSectionMadeOrExtended) {
  struct Case {
    const char* name;
    const char* record;
    const char* said;
    std::string result;
  };
  // Each row is said as `close`, so nothing but the Log part can change. The empty record gains a
  // line feed before the section's own blank line, hence two at the start. In the last two rows
  // each line break character becomes one space, so CR LF leaves two, and the long dash becomes a
  // hyphen.
  const Case cases[] = {
      {"no log, no final line feed", "---\nrecord: party\n---\nAnna from the choir", "x",
       "---\nrecord: party\n---\nAnna from the choir\n\n## Log\n" + log_line("close", "x") + "\n"},
      {"no log, final line feed", "---\nrecord: party\n---\n", "x",
       "---\nrecord: party\n---\n\n## Log\n" + log_line("close", "x") + "\n"},
      {"empty record", "", "x", "\n\n## Log\n" + log_line("close", "x") + "\n"},
      {"section after the log", "---\nrecord: party\n---\n\n## Log\n\n- old\n\n## Notes\nkeep\n", "x",
       "---\nrecord: party\n---\n\n## Log\n\n- old\n" + log_line("close", "x") + "\n\n## Notes\nkeep\n"},
      {"words on two lines (LF)", "---\n---\n## Log\n", "met at work\n\u2014 nice",
       "---\n---\n## Log\n" + log_line("close", "met at work - nice") + "\n"},
      {"words on two lines (CR LF)", "---\n---\n## Log\n", "met at work\r\n\u2014 nice",
       "---\n---\n## Log\n" + log_line("close", "met at work  - nice") + "\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(place_on_life_ring(c.record, LifeSayRing::close, c.said, "2025-03-01"), c.result) << c.name;
}

}  // namespace
}  // namespace tavrin::decisions
