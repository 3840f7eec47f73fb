/*
 * Checks the record text helpers with one table of inputs and expected results per function, each
 * walked by a loop. The checks are EXPECT ones, so a failing row does not stop the rows after it,
 * and the text streamed after the check tells which row failed.
 */
#include "decisions/other_editions/life_records/record_text.h"

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

// The value set is "family" in each row, so another value in the text shows a replacement. Without
// a block that opens on the very first line the text must come back byte for byte, even when a
// line in it starts with the key.
TEST(SetFrontmatterLine, ReplacesOrInsertsInsideTheOpeningBlock) {
  struct Case {
    const char* name;
    const char* text;
    const char* result;
  };
  const Case cases[] = {
      {"replaced", "---\nrecord: party\nsector: work\n---\nbody\n",
       "---\nrecord: party\nsector: family\n---\nbody\n"},
      {"inserted before the close", "---\nrecord: party\n---\nbody",
       "---\nrecord: party\nsector: family\n---\nbody"},
      {"every copy replaced", "---\nsector: a\nsector: b\n---\n",
       "---\nsector: family\nsector: family\n---\n"},
      {"a longer key is another key", "---\nsectors: x\n---\n", "---\nsectors: x\nsector: family\n---\n"},
      {"nested key under another key kept", "---\nmeta:\n  sector: inner\n---\n",
       "---\nmeta:\n  sector: inner\nsector: family\n---\n"},
      {"body line left alone", "---\nrecord: party\n---\nsector: body\n",
       "---\nrecord: party\nsector: family\n---\nsector: body\n"},
      {"no frontmatter", "record: party\nsector: work\n", "record: party\nsector: work\n"},
      {"blank first line", "\n---\nsector: work\n---\n", "\n---\nsector: work\n---\n"},
      {"never closed, no key", "---\nrecord: party\n", "---\nrecord: party\n"},
      {"never closed, key", "---\nsector: work\n", "---\nsector: family\n"},
      {"fences with blanks and CR LF", " --- \r\nsector: work\r\n---\r\n",
       " --- \r\nsector: family\n---\r\n"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(set_frontmatter_line(c.text, "sector", "family"), c.result) << c.name;
}

// Breaks are replaced byte by byte and runs are not merged, so CR LF leaves two spaces where a
// lone line feed leaves one.
TEST(LogSafeText, OneLineWithoutTheCitationDash) {
  const std::pair<const char*, const char*> cases[] = {
      {"met at work\n\u2014 nice", "met at work - nice"},
      {"met at work\r\n\u2014 nice", "met at work  - nice"},
      {"  \tpadded\u00a0 ", "padded"},
      {"a\u2013b", "a\u2013b"},  // an en dash is no citation marker
      {"\n\r", ""},
  };
  for (const auto& [text, safe] : cases) EXPECT_EQ(log_safe_text(text), safe) << text;
}

// "2024-5-3" has eight characters, so it is neither completed as a month nor shortened, and is
// refused as it stands. The stamp with blanks around it shows that trimming comes before the cut
// to ten characters.
TEST(NormalizeRecordDate, MonthsDaysAndStamps) {
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {"2024-05", "2024-05-01"}, {" 2024-05-03T10:00 ", "2024-05-03"}, {"2024-05-03", "2024-05-03"},
      {"2024-13", std::nullopt}, {"2024-5-3", std::nullopt},           {"May 2024", std::nullopt},
      {"", std::nullopt},        {std::nullopt, std::nullopt},
  };
  for (const auto& [text, date] : cases)
    EXPECT_EQ(normalize_record_date(text), date) << text.value_or("(none)");
}

}  // namespace
}  // namespace tavrin::decisions
