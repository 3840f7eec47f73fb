/*
 * Exercises the frontmatter view on YAML text alone, without note files. The first two tests go
 * from text to record and back to text, which pins the key order and the spelling of the output.
 * The other two are tables of inputs that read and inputs that fail, the latter with their full
 * error text.
 */
#include "workers/reconciler_frontmatter.h"

#include <gtest/gtest.h>

namespace tavrin::workers::reconciler {
namespace {

TEST(ReconcilerFrontmatterTest, ClearingAStaleLockKeepsEveryOtherKeyInOrder) {
  // The lock keys stand between other keys on purpose: `week` and `year` come before the status
  // and `created_at` after the lock, and the output must keep these three in sequence around the
  // gap.
  const char* note =
      "type: weekly-rollup\n"
      "week: 3\n"
      "year: 2025\n"
      "rollup_status: processing\n"
      "rollup_version: static-v1\n"
      "lock: host:42:1736900000\n"
      "lock_acquired_at: 2025-01-15T00:13:20+00:00\n"
      "created_at: 2025-01-20T06:00:00+00:00\n";
  auto record = parse_rollup_lock_view(note);
  ASSERT_TRUE(record) << record.error().to_string();
  EXPECT_EQ(record->lock, "host:42:1736900000");
  clear_stale_lock(*record);
  auto text = rollup_lock_view_yaml(*record);
  ASSERT_TRUE(text) << text.error().to_string();
  EXPECT_EQ(*text,
            "type: weekly-rollup\n"
            "rollup_status: pending\n"
            "lock: null\n"
            "week: 3\n"
            "year: 2025\n"
            "rollup_version: static-v1\n"
            "created_at: 2025-01-20T06:00:00+00:00\n");
}

TEST(ReconcilerFrontmatterTest, OtherKeysKeepTheirValuesWhateverTheShape) {
  // The values survive but their spelling may change: the flow list comes out as a block list, and
  // the bare `empty:` as an explicit null.
  const char* note =
      "tags:\n- life\n- week\n"
      "type: daily-rollup\n"
      "meta:\n  nested:\n    deep: [1, 2.5, true]\n"
      "7: seven\n"
      "odd: !custom thing\n"
      "empty:\n"
      "rollup_status: done\n"
      "lock_acquired_at: ''\n";
  auto record = parse_rollup_lock_view(note);
  ASSERT_TRUE(record) << record.error().to_string();
  EXPECT_EQ(record->lock, std::nullopt);
  // An empty text is a value, not an absence, so the key is written again below.
  EXPECT_EQ(record->lock_acquired_at, "");
  ASSERT_EQ(record->other_keys.size(), 5u);
  // The entries are tags, meta, 7, odd and empty, since known keys are not counted among them. On
  // output this key is quoted, so that it stays a text and not a number.
  EXPECT_EQ(record->other_keys.entries()[2].key, codec::YamlValue("7"));  // keys are texts
  auto text = rollup_lock_view_yaml(*record);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "type: daily-rollup\n"
            "rollup_status: done\n"
            "lock: null\n"
            "lock_acquired_at: ''\n"
            "tags:\n- life\n- week\n"
            "meta:\n  nested:\n    deep:\n    - 1\n    - 2.5\n    - true\n"
            "'7': seven\n"
            "odd: !custom thing\n"
            "empty: null\n");
  // Reading the output again must give an equal record, so the changed layout has lost neither a
  // value nor the order.
  auto again = parse_rollup_lock_view(*text);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *record);
}

TEST(ReconcilerFrontmatterTest, ReadingForms) {
  struct Case {
    const char* yaml;
    const char* type;
    std::optional<std::string> lock;
  };
  // Only an unquoted null in its various spellings means no lock; '' and 'null' in quotes are
  // texts. Plain numbers and booleans are taken as the text they were written with, and an alias
  // gives the value of its anchor.
  const Case cases[] = {
      {"type: a\nrollup_status: b\n", "a", std::nullopt},
      {"type: a\nrollup_status: b\nlock:\n", "a", std::nullopt},
      {"type: a\nrollup_status: b\nlock: ~\n", "a", std::nullopt},
      {"type: a\nrollup_status: b\nlock: NULL\n", "a", std::nullopt},
      {"type: a\nrollup_status: b\nlock: ''\n", "a", ""},
      {"type: a\nrollup_status: b\nlock: 'null'\n", "a", "null"},
      {"type: 7\nrollup_status: b\nlock: 12\n", "7", "12"},
      {"type: true\nrollup_status: b\n", "true", std::nullopt},
      {"base: &t x\ntype: *t\nrollup_status: b\n", "x", std::nullopt},
  };
  for (const auto& c : cases) {
    auto record = parse_rollup_lock_view(c.yaml);
    ASSERT_TRUE(record) << c.yaml << record.error().to_string();
    EXPECT_EQ(record->type, c.type) << c.yaml;
    EXPECT_EQ(record->lock, c.lock) << c.yaml;
  }
}

TEST(ReconcilerFrontmatterTest, ReadingErrors) {
  struct Case {
    const char* yaml;
    const char* error;
  };
  // Empty input counts as a mapping without keys and so lacks `type`, whereas a quoted empty
  // string is a wrong type. A repeated key fails even when both values are equal, with "field" in
  // the message for known keys and "entry" for the others.
  const Case cases[] = {
      {"", "missing field `type`"},
      {"type: a\n", "missing field `rollup_status`"},
      {"rollup_status: b\n", "missing field `type`"},
      {"- a\n", "invalid type: sequence, expected struct RollupFrontmatter"},
      {"''\n", "invalid type: string \"\", expected struct RollupFrontmatter"},
      {"text\n", "invalid type: string \"text\", expected struct RollupFrontmatter"},
      {"type: a\nrollup_status: b\nlock: x\nlock: y\n", "duplicate field `lock`"},
      {"type: a\ntype: a\nrollup_status: b\n", "duplicate field `type`"},
      {"type: a\nrollup_status: b\nweek: 1\nweek: 2\n", "duplicate entry with key \"week\""},
      {"? [k]\n: v\ntype: a\nrollup_status: b\n",
       "invalid type: sequence, expected field identifier at line 1 column 3"},
      {"type: [a]\nrollup_status: b\n", "type: invalid type: sequence, expected a string at line 1 column 7"},
      {"type: a\nrollup_status: b\nlock: {k: v}\n",
       "lock: invalid type: map, expected a string at line 3 column 7"},
  };
  for (const auto& c : cases) {
    auto record = parse_rollup_lock_view(c.yaml);
    ASSERT_FALSE(record) << c.yaml;
    // The whole message is compared, including the key path and the place where the reader gives
    // them.
    EXPECT_EQ(record.error().to_string(), c.error) << c.yaml;
  }
}

}  // namespace
}  // namespace tavrin::workers::reconciler
