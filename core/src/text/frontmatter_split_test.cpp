/*
 * Pins what each frontmatter rule lets through. A table row gives the rules, a note and the two
 * parts expected, or null where the split must fail; the loop runs split_markdown_frontmatter and
 * checks the error's text or both parts. A second test calls find_frontmatter directly, because
 * the split returns copies and not the offsets.
 */
#include "text/frontmatter_split.h"

#include <gtest/gtest.h>

namespace tavrin::text {
namespace {

// The default rules (the vault's note reader, as "^---[ \t]*\r?\n(.*?)\r?\n---[ \t]*\r?\n"
// would find it), then what each rule changes.
TEST(FrontmatterSplitRules, DefaultsAndEachRuleChangesOnlyWhatItNames) {
  using F = FenceLine;
  struct Case {
    // A row names only the fields it changes; the others keep their defaults, so `{}` is the
    // default rule set.
    FrontmatterRules rules;
    const char* note;
    const char* frontmatter;  // null: none found
    // Not read when `frontmatter` is null, as the loop moves on before comparing it.
    const char* body;
  } cases[] = {
      {{}, "---\na: 1\n---\nbody\n", "a: 1", "body\n"},
      {{}, "\xEF\xBB\xBF---\na: 1\n---\n", "a: 1", ""},
      {{}, "\xEF\xBB\xBF\xEF\xBB\xBF---\na: 1\n---\n", nullptr, nullptr},
      {{}, "---\r\na: 1\r\nb: 2\r\n---\r\n\r\nbody\r\n", "a: 1\r\nb: 2", "\r\nbody\r\n"},
      {{}, "--- \t\na: 1\n---  \nx", "a: 1", "x"},
      {{}, "\n---\na: 1\n---\n", nullptr, nullptr},
      {{}, " ---\na: 1\n---\n", nullptr, nullptr},
      {{}, "----\na: 1\n---\n", nullptr, nullptr},
      {{}, "---\n---\nbody", nullptr, nullptr},
      {{}, "---\n\n---\nrest\n", "", "rest\n"},
      {{}, "---\na: 1\n---", nullptr, nullptr},
      {{}, "---\na: 1\n----\nb: 2\n--- word\nc: 3\n---\nbody", "a: 1\n----\nb: 2\n--- word\nc: 3", "body"},
      {{}, "---\na: 1\n---\n---\nsecond", "a: 1", "---\nsecond"},
      {{.byte_order_mark = false}, "\xEF\xBB\xBF---\na: 1\n---\n", nullptr, nullptr},
      {{.crlf = false}, "---\r\na: 1\r\n---\r\nb", nullptr, nullptr},
      {{.crlf = false}, "---\na: 1\r\n---\nb", "a: 1\r", "b"},
      {{}, "---\na: 1\n--- x\nb", nullptr, nullptr},
      {{.close = F::prefix}, "---\na: 1\n--- x\nb", "a: 1", "b"},
      {{.close = F::prefix}, "---\ncaption: a --- b\n---\nbody", "caption: a --- b", "body"},
      {{}, "---\na: 1\n  ---  \nb", nullptr, nullptr},
      {{.open = F::trimmed, .close = F::trimmed}, " --- \na: 1\n  ---  \nb", "a: 1", "b"},
      {{.open = F::prefix}, "---- x\na: 1\n---\nb", "a: 1", "b"},
      {{.close = F::dashes}, "---\na: 1\n -----\t\r\nb", "a: 1", "b"},
      {{.close = F::dashes}, "---\na: 1\n--\n--- x\n---\nb", "a: 1\n--\n--- x", "b"},
      {{.close_ends_text = true}, "---\na: 1\n---", "a: 1", ""},
      {{.adjacent_fences = true}, "---\n---\nb", "", "b"},
      {{}, "---\na: 1\nb: 2\n", nullptr, nullptr},
      {{.unclosed_runs_to_end = true}, "---\na: 1\nb: 2\n", "a: 1\nb: 2\n", ""},
      {{.unclosed_runs_to_end = true}, "x\n---\na: 1\n", nullptr, nullptr},
      {{}, "---", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    // In the row holding "----" and "--- word", the exact rule refuses the first for its fourth
    // dash and the second for its word, so both stay in the frontmatter and the bare "---" closes
    // it.
    auto s = split_markdown_frontmatter(c.note, c.rules);
    if (!c.frontmatter) {
      // ASSERT rather than EXPECT: the error may be read only if the split failed, just as the
      // parts below may be read only if it succeeded. A miss ends the whole test, leaving later
      // rows unrun.
      ASSERT_FALSE(s) << c.note;
      EXPECT_EQ(s.error().to_string(), "No frontmatter found in markdown");
      continue;
    }
    ASSERT_TRUE(s) << c.note;
    EXPECT_EQ(s->frontmatter, c.frontmatter) << c.note;
    EXPECT_EQ(s->body, c.body) << c.note;
  }
}

TEST(FrontmatterSplitRules, SpanOffsetsPointIntoTheNote) {
  const std::string_view note = "\xEF\xBB\xBF---\r\na: 1\r\n---\r\nbody";
  auto span = find_frontmatter(note);
  ASSERT_TRUE(span);
  EXPECT_EQ(note.substr(span->frontmatter_begin, span->frontmatter_end - span->frontmatter_begin), "a: 1");
  EXPECT_EQ(note.substr(span->close, span->body - span->close), "---\r\n");
  EXPECT_EQ(note.substr(span->body), "body");
}

}  // namespace
}  // namespace tavrin::text
