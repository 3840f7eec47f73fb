// Signs of a damaged transcript, looked for without changing it: a unit repeated back to back,
// replacement characters, very few distinct five-character windows, letters of different
// writing systems run together; and a transcript that stops well short of its recording.
// Pure functions; each gives nothing or one line for a person.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavrin::integrations::transcription {

struct AdjacentRepetition {
  std::string unit;
  std::size_t run = 0;
};
struct ReplacementChars {
  std::size_t count = 0;
  double ratio = 0;
};
struct LowDiversity {
  double unique_5gram_ratio = 0;
};
struct MixedScripts {
  std::uint8_t distinct = 0;
  std::uint8_t no_boundary_transitions = 0;
};
using QualityIssue = std::variant<AdjacentRepetition, ReplacementChars, LowDiversity, MixedScripts>;

// "adjacent_repetition unit=\"abc\" run=6", "replacement_chars count=3 ratio=0.0100",
// "low_diversity unique_5gram_ratio=0.052", "mixed_scripts distinct=3 no_boundary_transitions=0".
std::string quality_issue_text(const QualityIssue& issue);
std::string join_quality_issues(const std::vector<QualityIssue>& issues);

// At most one finding of each kind, in the order above.
std::vector<QualityIssue> detect_quality_issues(std::string_view text);

struct RepetitionRun {
  std::string unit;  // the unit's bytes as UTF-8, invalid sequences replaced
  std::size_t start = 0;
  std::size_t run = 0;
};
// The run of 3 or more back-to-back copies of a 3..40-byte unit with the most copies (the
// shorter unit, then the earlier one, on a tie); none in a text of 8 bytes or fewer.
std::optional<RepetitionRun> find_adjacent_repetition(std::string_view text);

// "Quality issues detected (full text preserved): {findings}", or none.
std::optional<std::string> transcript_quality_report(std::string_view text);

// "The transcript ends at 6:40 of a 10:00 recording (text kept as transcribed)." when the
// transcript ends before 85 % of the recording and 30 s or more are missing; none otherwise.
std::optional<std::string> transcript_coverage_warning(double recording_secs, double transcribed_secs);

}  // namespace tavrin::integrations::transcription
