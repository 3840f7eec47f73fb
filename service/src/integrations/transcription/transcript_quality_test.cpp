/*
 * Checks the exact report texts, so a changed threshold, format or order of findings shows up
 * here. Most inputs are built by repeating a unit, which makes the expected counts easy to work
 * out by hand. Non-ASCII text is written as escaped UTF-8 bytes.
 */
#include "integrations/transcription/transcript_quality.h"

#include <gtest/gtest.h>

namespace tavrin::integrations::transcription {
namespace {

std::string times(std::string_view unit, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += unit;
  return out;
}

// Goes through detection and formatting together; an empty string means that nothing was found.
std::string report_of(std::string_view text) {
  return join_quality_issues(detect_quality_issues(text));
}

TEST(TranscriptQuality, FindingsByText) {
  const std::string english = "This is a perfectly ordinary sentence about the weather today.";
  struct Case {
    std::string text;
    std::string report;  // empty: nothing found
  };
  // The rows sit on both sides of the limits: two copies against three, two replacement characters
  // where three are needed, and two scripts joined directly or split by a blank or hyphen. The
  // last row has three scripts split by blanks, so it is found with 0 transitions.
  const Case cases[] = {
      {"abcabcabc", ""},  // 9 bytes: below the 18-byte bar
      {times("abc", 6), "adjacent_repetition unit=\"abc\" run=6"},
      {times("thank you ", 3), "adjacent_repetition unit=\"thank you \" run=3"},
      {times("thank you ", 2), ""},
      {"ok \xEF\xBF\xBD\xEF\xBF\xBD fine", ""},
      {english + " " + "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
       ""},  // Latin, then Cyrillic after a blank
      {"caf\xD0\xB5 au lait", "mixed_scripts distinct=2 no_boundary_transitions=1"},
      {"alpha-\xCE\xB2\xCE\xB5\xCF\x84\xCE\xB1 42", ""},
      {"\xE3\x81\x93\xE3\x82\x8C\xE3\x81\xAF \xE3\x82\xAB\xE3\x82\xBF \xE6\xBC\xA2\xE5\xAD\x97",
       "mixed_scripts distinct=3 no_boundary_transitions=0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(report_of(c.text), c.report) << c.text;
  }
}

TEST(TranscriptQuality, ReplacementCharactersCountAndRatio) {
  std::string text = "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD";
  std::uint32_t seed = 12345;  // varied letters: no repetition, no low diversity
  // The limit is in bytes: the three replacement characters take 9, so 297 letters follow and the
  // text has 300 characters.
  while (text.size() < 300 + 6) {
    // Unsigned arithmetic wraps, so the letters are the same on every run. The letter is taken
    // from bit 16 upwards because the low bits of such a generator repeat after few steps.
    seed = seed * 1103515245u + 12345u;
    text += static_cast<char>('a' + (seed >> 16) % 26);
  }
  // 3 replacement characters in 300 characters.
  ASSERT_EQ(detect_quality_issues(text).size(), 1u);
  EXPECT_EQ(report_of(text), "replacement_chars count=3 ratio=0.0100");
}

TEST(TranscriptQuality, LowDiversityFromOneHundredCharacters) {
  // A six-character phrase 20 times: 6 distinct windows of 116, reported with the repetition.
  EXPECT_EQ(report_of(times("hello ", 20)),
            "adjacent_repetition unit=\"hello \" run=20; low_diversity unique_5gram_ratio=0.052");
  // 99 characters are never checked for diversity.
  const auto issues = detect_quality_issues(times("hello ", 16) + "hel");
  for (const auto& issue : issues) EXPECT_FALSE(std::holds_alternative<LowDiversity>(issue));
}

TEST(TranscriptQuality, RepetitionPrefersMoreCopiesThenTheShorterUnit) {
  const std::string long_unit = "twenty byte unit ab ";
  // The long unit covers 80 bytes with 4 copies and "xyz" covers 30 with 10, which shows that the
  // number of copies decides and not the bytes covered. The expected start is 20 * 4 + 2 = 82.
  const std::string text = times(long_unit, 4) + "--" + times("xyz", 10);
  auto run = find_adjacent_repetition(text);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->unit, "xyz");
  EXPECT_EQ(run->run, 10u);
  EXPECT_EQ(run->start, long_unit.size() * 4 + 2);
  EXPECT_FALSE(find_adjacent_repetition("aaaaaaaa"));  // 8 bytes
}

TEST(TranscriptQuality, ReportWrapsTheFindings) {
  EXPECT_FALSE(transcript_quality_report("A clean transcript."));
  EXPECT_EQ(transcript_quality_report(times("abc", 6)),
            "Quality issues detected (full text preserved): adjacent_repetition unit=\"abc\" run=6");
}

TEST(TranscriptQuality, CoverageWarning) {
  struct Case {
    double recording, transcribed;
    std::optional<std::string> text;
  };
  // The rows without a warning fail different conditions: 540 of 600 is above 85 %, while 80 of
  // 100 and 100 of 120 are below it but miss just 20 s. The 4000 s row checks the form with hours.
  const Case cases[] = {
      {600, 540, std::nullopt},
      {600, 400, "The transcript ends at 6:40 of a 10:00 recording (text kept as transcribed)."},
      {100, 80, std::nullopt},
      {120, 60, "The transcript ends at 1:00 of a 2:00 recording (text kept as transcribed)."},
      {120, 100, std::nullopt},
      {4000, 120, "The transcript ends at 2:00 of a 1:06:40 recording (text kept as transcribed)."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(transcript_coverage_warning(c.recording, c.transcribed), c.text)
        << c.recording << " " << c.transcribed;
}

}  // namespace
}  // namespace tavrin::integrations::transcription
