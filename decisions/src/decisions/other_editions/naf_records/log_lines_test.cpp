/*
 * Checks the log line reader on single lines and then on a whole record. The first test pins which
 * fault is reported when a line has several, and the second pins which lines become entries, which
 * become problems and which are passed over silently.
 */
#include "decisions/other_editions/naf_records/log_lines.h"

#include <gtest/gtest.h>

#include "decisions/other_editions/naf_records/map_scheme.h"

namespace tavrin::decisions {
namespace {

// A wrong order of checks shows up here as a different message, not just as a failure to parse.
TEST(ParseLogLine, ChecksInOrderAndReportsTheFirstFault) {
  struct Case {
    std::string_view line;
    std::string_view message;  // empty: accepted
  };
  // The line dated 2025-1-5 that cites only "said" has two faults and must report the citation,
  // since that is read before the date.
  const Case cases[] = {
      {"- 2025-01-05 · met · at the fair — source: said: Ana", ""},
      {"* 2025-01-05 · met · at the fair — source: said: Ana", ""},
      {"- 2025-01-05 · met — source: said: Ana", ""},
      {"- 2025-01-05 · met · x -- source: said: Ana", ""},
      {"2025-01-05 · met — source: said: Ana", "not a list item"},
      {"-2025-01-05 · met — source: said: Ana", "not a list item"},
      {"- 2025-01-05 · met · at the fair", "no `— source:`: every fact cites its source"},
      {"- 2025-1-5 · met — source: said", "source `said` has no scheme (mail:, url:, …)"},
      {"- 2025-1-5 · waved — source: said: Ana", "`2025-1-5` is not a YYYY-MM-DD date"},
      {"- 2025-01-05 ·  · x — source: said: Ana", "no event word"},
      {"- 2025-01-05 — source: said: Ana", "no event word"},
  };
  for (const auto& c : cases) {
    const auto got = parse_log_line(c.line);
    if (c.message.empty()) {
      EXPECT_TRUE(got) << c.line << ": " << got.error().to_string();
    } else {
      ASSERT_FALSE(got) << c.line;
      EXPECT_EQ(got.error().to_string(), c.message) << c.line;
    }
  }
  // Splitting stops at three pieces, so the second "·" stays inside the rest.
  const auto parts = parse_log_line("- 2025-01-05 · met · a · b -- source: mail: x");
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->date, "2025-01-05");
  EXPECT_EQ(parts->event, "met");
  EXPECT_EQ(parts->rest, "a · b");
  EXPECT_EQ(parts->source, (Citation{"mail", "x", std::nullopt}));
}

TEST(ParseLogSection, KeepsKnownEventsAndSplitsVia) {
  const std::string path = "Notes/tavrin/maps/home/parties/ana.md";
  const RecordText file{path,
                        "---\nrecord: party\n---\n"
                        "## Log\n"
                        "- 2025-01-05 · friend · met at the fair · via ada-lovelace — source: said: me\n"
                        "- 2025-01-06 · friend · met · via Ada — source: said: me\n"
                        "-\n"
                        "plain text\n"
                        "- 2025-01-07 · signed · the deal — source: said: me\n"
                        "- 2025-1-5 · signed — source: said: me\n"
                        "## Notes\n"
                        "- 2025-01-08 · friend — source: said: me\n"};
  const MapScheme& life = life_map_scheme();
  Problems problems;
  const auto lines = parse_log_section(
      file, [&](std::string_view word) { return is_party_event(life, word); }, problems);
  const Citation me{"said", "me", std::nullopt};
  // "via Ada" is not taken as a via, so it stays in the text and the field is empty.
  const std::vector<LogLine> want{
      {"2025-01-05", "friend", "met at the fair", me, "ada-lovelace", path, 5},
      {"2025-01-06", "friend", "met · via Ada", me, std::nullopt, path, 6},
  };
  EXPECT_EQ(lines, want);
  EXPECT_EQ(problems, (Problems{{path, 9, "unknown event `signed`: it moves nothing"},
                                {path, 10, "`2025-1-5` is not a YYYY-MM-DD date"}}));
}

}  // namespace
}  // namespace tavrin::decisions
