/*
 * Checks how free words turn into a kind, how single words and partner phrases match, and how a
 * person is read from JSON. The kind table covers the order of the checks as well as the words, by
 * giving people who fit more than one list. The reading tests fix the defaults and the exact error
 * texts.
 */
#include "decisions/other_editions/life_records/person_kind.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "codec/json_read.h"

using ::testing::HasSubstr;

namespace tavrin::decisions {
namespace {

using Text = std::optional<std::string>;

TEST(PersonKind, FromRelationshipRoleAndChild) {
  struct Case {
    Text relationship;
    Text role;
    bool child;
    PersonKind kind;
  };
  // Rows with two fits show which check wins: the child flag beats "friend", and family words beat
  // "friend" within one role. "her partner's" is `other` because the apostrophe leaves "s" as a
  // word of its own, which is no partner word.
  const Case cases[] = {
      {"friend", std::nullopt, true, PersonKind::family},
      {"Mum", std::nullopt, false, PersonKind::family},
      {"grandparents", std::nullopt, false, PersonKind::other},
      {std::nullopt, "Daughter-in-law", false, PersonKind::family},
      {"best friend", std::nullopt, false, PersonKind::friend_},
      {"Friends from school", std::nullopt, false, PersonKind::friend_},
      {std::nullopt, "Project manager", false, PersonKind::colleague},
      {"colleague", std::nullopt, false, PersonKind::other},
      {std::nullopt, "next-door neighbour", false, PersonKind::neighbour},
      {std::nullopt, "neighbor", false, PersonKind::neighbour},
      {"my partner", std::nullopt, false, PersonKind::family},
      {"Long-term partner", std::nullopt, false, PersonKind::family},
      {"their life partner", std::nullopt, false, PersonKind::family},
      {"her partner's", std::nullopt, false, PersonKind::other},
      {std::nullopt, "business partner", false, PersonKind::colleague},
      {"friend", "teammate", false, PersonKind::colleague},  // work words in the role come first
      {"old friend", "neighbour", false, PersonKind::neighbour},
      {std::nullopt, "friend of the family", false, PersonKind::family},
      {std::nullopt, "FRIEND2friend", false, PersonKind::friend_},
      {"", "", false, PersonKind::other},
      {std::nullopt, std::nullopt, false, PersonKind::other},
  };
  for (const auto& c : cases) {
    Person p;
    p.relationship = c.relationship;
    p.role = c.role;
    p.child = c.child;
    // Prints both texts, as the rows have no name to tell them apart by.
    EXPECT_EQ(person_kind(p), c.kind) << c.relationship.value_or("-") << " / " << c.role.value_or("-");
  }
}

TEST(PersonKind, WordsAndPartnerPhrases) {
  // One stem and one whole word, so the cases below can set the two sorts of pattern against each
  // other.
  constexpr std::string_view stems[] = {"work*", "boss"};
  EXPECT_TRUE(words_match(Text("Work"), stems));  // the stem alone matches
  EXPECT_TRUE(words_match(Text("my BOSS!"), stems));
  EXPECT_FALSE(words_match(Text("bossy"), stems));
  // A stem must stand at the start of the word; "work" at its end does not count.
  EXPECT_FALSE(words_match(Text("homework"), stems));
  EXPECT_FALSE(words_match(Text(""), stems));
  EXPECT_FALSE(words_match(std::nullopt, stems));
  EXPECT_TRUE(is_partner_phrase(Text("PARTNER")));
  // Partner words throughout, but "partner" itself is missing.
  EXPECT_FALSE(is_partner_phrase(Text("my life")));
  EXPECT_FALSE(is_partner_phrase(Text("")));
  EXPECT_FALSE(is_partner_phrase(std::nullopt));
}

TEST(PersonKind, PersonReadFromJsonWithDefaults) {
  const Person empty = codec::from_json_text<Person>("{}").value();
  // Reading an empty object must give the same values as the struct's own defaults.
  EXPECT_EQ(empty, Person{});
  EXPECT_EQ(person_kind(empty), PersonKind::other);

  // The member "extra" is unknown and must not make the reading fail.
  const Person p =
      codec::from_json_text<Person>(
          R"({"months":["2024-01","2024-03"],"name":"Anna","photo_count":12,"child":true,"extra":1})")
          .value();
  EXPECT_EQ(p.name, "Anna");
  EXPECT_EQ(p.photo_count, 12u);
  EXPECT_EQ(p.months, (std::vector<std::string>{"2024-01", "2024-03"}));
  EXPECT_TRUE(p.child);
  EXPECT_FALSE(p.slug);

  const auto negative = codec::from_json_text<Person>(R"({"photo_count":-1})");
  ASSERT_FALSE(negative);
  // Looks for a part of the message only; the full wording is compared in the next test.
  EXPECT_THAT(negative.error().to_string(), HasSubstr("expected u32")) << negative.error().to_string();
}

// The people list is read back from the life map's own objects: every member may be missing,
// but the four defaulted ones refuse null.
TEST(PersonKind, ReadingRefusesNullForDefaultedFields) {
  struct Case {
    const char* json;
    // Held against the whole error text, so a change of wording fails too.
    std::string want;  // "" when it reads
  };
  // The first row shows that the optional members take null. 4294967296 is 2 to the power 32, one
  // more than an unsigned 32-bit count can hold, and must be refused, not wrapped to 0.
  const Case cases[] = {
      {R"({"slug":null,"relationship":null,"first_seen":null,"last_seen":null,"best_photo":null,"role":null})",
       ""},
      {R"({"photo_count":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"photo_count":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"photo_count":"3"})", "invalid type: string \"3\", expected u32"},
      {R"({"child":null})", "invalid type: null, expected a boolean"},
      {R"({"name":null})", "invalid type: null, expected a string"},
      {R"({"months":null})", "invalid type: null, expected a sequence"},
  };
  for (const auto& c : cases) {
    // Reads from an already parsed value, so the expected errors carry no line and column.
    const auto read = codec::from_json_value<Person>(nlohmann::json::parse(c.json));
    EXPECT_EQ(read ? "" : read.error().to_string(), c.want) << c.json;
  }
}

}  // namespace
}  // namespace tavrin::decisions
