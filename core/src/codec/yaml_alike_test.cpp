/*
 * Feeds short YAML texts to read_yaml_mapping_alike and yaml_plain_texts_alike_problem and checks
 * which are refused, which are taken, and what the top-level keys then hold. Refusals are matched
 * by a fragment of the outermost error, so the wording around it may change. Texts that read are
 * queried by key through value, and two reads are set against each other through same_value. The
 * tests share no state and can run in any order.
 */
#include "codec/yaml_alike.h"

#include <gtest/gtest.h>

namespace tavrin::codec {
namespace {

using Kind = YamlAlikeValue::Kind;

// Texts that libyaml takes but PyYAML or ruamel.yaml refuse or read another way, each with a
// word of the reason given.
TEST(YamlAlikeTest, RefusesWhatYamlReadersDoNotReadAlike) {
  // Some literals are split after a byte escape because a hex escape takes in every hex digit that
  // follows: without the split, the `b` of `b: 1` would become part of it.
  const struct {
    std::string_view text;
    std::string_view reason;
  } cases[] = {
      {"a: [\n", "does not read as YAML"},
      {"- a\n- b\n", "not one YAML mapping"},
      {"a: 1\nb: 2\na: 3\n", "`a` is written twice (at line 1 and 3)"},
      {"a: 1\n'a': 2\n", "`a` is written twice"},
      {"a: 1\n? a\n: 2\n", "`a` is written twice"},
      {"a:\n  b: 1\n  b: 2\n", "`b` is written twice"},
      {"? [a]\n: 1\n", "is a list or mapping"},
      {"yes: 1\n", "reads as another value than its text"},
      {"due: 2026-02-31\n", "line 1 is a value YAML 1.1 or 1.2 readers refuse"},
      {"a: 1\nreference: 0x_\n", "line 2 is a value"},
      {"a: ._\n", "readers refuse"},
      {"a: =\n", "readers refuse"},
      {"<<: {a: 1}\n", "readers refuse"},
      {"a: !foo x\n", "the tag `!foo`"},
      {"a: x\t\n", "a tab at line 1"},
      {"a: x\n\tb: y\n", "tab character"},
      {"a: x \t# note\n", "a tab at line 1"},
      {"a: x\n  y\tz\n", "a tab at line 2"},
      {"a: |\n  x\n\t\n  y\n", "a tab"},
      {"a: x\xE2\x80\xA8"
       "b: 1\n",
       "U+2028"},
      {"a: x\xC2\x85"
       "b: 1\n",
       "NEL"},
      {"# a\xE2\x80\xA8"
       "b: 1\na: 1\n",
       "U+2028"},
  };
  // The fatal assert comes first since error() has meaning only for a refused read; the first text
  // that is taken ends the test.
  for (const auto& c : cases) {
    auto read = read_yaml_mapping_alike(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_NE(read.error().outermost().find(c.reason), std::string::npos)
        << c.text << ": " << read.error().outermost();
  }
}

TEST(YamlAlikeTest, ReadsTabsAndSeparatorsWhereEveryReaderTakesThem) {
  // A tab is taken inside quotes, in a comment and within a line of a literal block, and U+2028
  // inside double quotes. An empty text is taken as well.
  for (std::string_view text :
       {"a: \"x\ty\"\n", "a: 'x\ty'\n", "a: x # c\td\n", "# \tc\na: 1\n", "a: |\n  x\ty\n",
        "a: \"x\xE2\x80\xA8"
        "y\"\n",
        "\xC3\xA9: \"\xC3\xA4\t\"\nb: 1\n", ""}) {
    EXPECT_TRUE(read_yaml_mapping_alike(text)) << text;
  }
}

TEST(YamlAlikeTest, ValuesReadAsEveryReaderReadsThem) {
  auto read = read_yaml_mapping_alike(
      "plain: Helsingin Vesi\nquoted: \"0123\"\nsingle: 'no'\nblock: |\n  a\n  b\ndate: 2026-11-01\n"
      "at: 2026-10-24T09:00:00Z\nnumber: 0123\nword: yes\namount: 900.50\noctal: 012\nnothing: "
      "~\nempty:\nlist: [a]\nstr: !!str 12\n"
      "alias: &x v\nagain: *x\n");
  ASSERT_TRUE(read) << read.error().outermost();
  // No text comes in three kinds: `~` is other, a key with nothing after it is empty, and a key
  // that is not there is absent. An alias gives the text of its anchor, and `!!str 12` is the text
  // 12.
  const struct {
    std::string_view key;
    Kind kind;
    std::string_view text;
  } cases[] = {
      {"plain", Kind::text, "Helsingin Vesi"},
      {"quoted", Kind::text, "0123"},
      {"single", Kind::text, "no"},
      {"block", Kind::text, "a\nb\n"},
      {"date", Kind::text, "2026-11-01"},
      {"at", Kind::text, "2026-10-24T09:00:00Z"},
      {"number", Kind::other, ""},
      {"word", Kind::other, ""},
      {"nothing", Kind::other, ""},
      {"empty", Kind::empty, ""},
      {"list", Kind::other, ""},
      {"str", Kind::text, "12"},
      {"again", Kind::text, "v"},
      {"missing", Kind::absent, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(read->value(c.key), (YamlAlikeValue{c.kind, std::string(c.text)})) << c.key;
}

TEST(YamlAlikeTest, SameValueTellsQuotedTextFromPlainValues) {
  // The quoting style does not count, only whether the value is a text: "x" equals 'x', also
  // within a list.
  auto one = read_yaml_mapping_alike("a: 1\nb: \"x\"\nc: [1, \"2\"]\nd: x\n");
  auto two = read_yaml_mapping_alike("a: \"1\"\nb: 'x'\nc: [1, '2']\ne: x\n");
  ASSERT_TRUE(one && two);
  EXPECT_FALSE(one->same_value("a", *two));  // the number 1 against the text "1"
  EXPECT_TRUE(one->same_value("b", *two));
  EXPECT_TRUE(one->same_value("c", *two));
  EXPECT_FALSE(one->same_value("d", *two));  // gone
  EXPECT_TRUE(one->same_value("f", *two));   // absent from both
}

TEST(YamlAlikeTest, PlainTextsAWriterLeftThatReadersReadOtherwise) {
  // nullopt means that no problem was found. Quoting decides the outcome: 'NO' passes where plain
  // NO is reported. The last text below has its problem inside a list, so nested values are looked
  // at too.
  EXPECT_EQ(yaml_plain_texts_alike_problem("a: 'NO'\nb: 2026-11-01\nc: 12\nd: true\ne: Vesi\n"),
            std::nullopt);
  for (std::string_view text : {"a: NO\n", "a: 1_000\n", "a: 2026-02-31\n", "a: [x, 7:30]\n"})
    EXPECT_TRUE(yaml_plain_texts_alike_problem(text)) << text;
}

}  // namespace
}  // namespace tavrin::codec
