/*
 * Tests parse_yaml, write_yaml and node equality on small literal texts. The cases cover scalar
 * typing, an exact round trip, comparison, and texts that must be refused. Several compare parsed
 * trees directly, so they depend on parsing and equality both working.
 */
#include "services/vault/yaml_tree.h"

#include <gtest/gtest.h>

namespace tavrin::services::vault {
namespace {

using Kind = YamlNode::Kind;

TEST(YamlTree, TypesPlainScalarsByTheCoreSchema) {
  struct Case {
    std::string yaml;
    Kind kind;
  };
  const Case cases[] = {
      {"~", Kind::null},
      {"null", Kind::null},
      {"true", Kind::boolean},
      {"yes", Kind::string},
      {"True", Kind::string},
      {"42", Kind::integer},
      {"-7", Kind::integer},
      {"0x1F", Kind::integer},
      {"1.5", Kind::floating},
      {"1e3", Kind::floating},
      {".inf", Kind::floating},
      {"'42'", Kind::string},
      {"2024-05-01", Kind::string},
      {"\"true\"", Kind::string},
      {"[a, 1]", Kind::sequence},
  };
  // Each case carries its YAML into the failure message, which shows the entry that broke.
  for (const auto& c : cases) {
    auto n = parse_yaml(c.yaml);
    ASSERT_TRUE(n.has_value()) << c.yaml;
    EXPECT_EQ(n->kind, c.kind) << c.yaml;
  }
}

TEST(YamlTree, WritesOrderedBlockYamlThatReadsBackEqual) {
  // Already in the form the emitter produces, so the output can be compared byte for byte. "1.50"
  // shows that number text is kept, 'true' that quotes are restored, and the caption that
  // multi-line strings use literal style.
  const std::string text =
      "title: Walk\n"
      "count: 3\n"
      "ratio: 1.50\n"
      "flag: 'true'\n"
      "empty: ''\n"
      "people:\n- Ann\n- Bob\n"
      "nested:\n  z: 1\n  a: null\n"
      "caption: |-\n  line one\n  line two\n";
  auto n = parse_yaml(text);
  ASSERT_TRUE(n.has_value());
  auto out = write_yaml(*n);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, text);
  EXPECT_EQ(*parse_yaml(*out), *n);
}

TEST(YamlTree, EqualityIgnoresKeyOrderButNotKinds) {
  EXPECT_EQ(*parse_yaml("{a: 1, b: 2}"), *parse_yaml("{b: 2, a: 1}"));
  EXPECT_FALSE(*parse_yaml("'1'") == *parse_yaml("1"));
  // An integer and a floating node differ in kind even when their values are equal.
  EXPECT_FALSE(*parse_yaml("1") == *parse_yaml("1.0"));
  EXPECT_FALSE(*parse_yaml("[a, b]") == *parse_yaml("[b, a]"));
}

TEST(YamlTree, RefusesWhatIsNotOneBoundedDocument) {
  // Passes the depth limit at the 130th bracket, and is never closed either.
  std::string deep(200, '[');
  // Each level names the one before six times: far more nodes than any note holds.
  std::string bomb = "l0: &l0 [x, x, x, x, x, x]\n";
  // l0 has 7 nodes, so l1 adds 6 x 7 = 42, and l2 to l5 add 258, 1554, 9330 and 55986. That makes
  // 67170, and the first alias in l6 adds 55987, which passes 100000.
  for (int level = 1; level < 10; ++level) {
    std::string prev = "*l" + std::to_string(level - 1);
    std::string name = "l" + std::to_string(level);
    bomb += name + ": &" + name + " [";
    for (int i = 0; i < 6; ++i) bomb += (i ? ", " : "") + prev;
    bomb += "]\n";
  }
  for (const std::string& text : {std::string("a: [1"), std::string("a: 1\n---\nb: 2\n"), deep, bomb})
    EXPECT_FALSE(parse_yaml(text).has_value()) << text.substr(0, 40);
  EXPECT_EQ(parse_yaml("")->kind, Kind::null);
  auto aliased = parse_yaml("a: &x [1, 2]\nb: *x\n");
  ASSERT_TRUE(aliased.has_value());
  EXPECT_EQ(aliased->entries[1].second, aliased->entries[0].second);
}

}  // namespace
}  // namespace tavrin::services::vault
