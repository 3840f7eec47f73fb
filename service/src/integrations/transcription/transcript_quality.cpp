/*
 * Searches a transcript for four kinds of damage and turns the findings into one line of text. The
 * repetition search works on raw bytes, while the other three checks share one decoded list of
 * code points. Findings are collected in a fixed order, formatted one by one and joined with "; ".
 * The coverage warning stands apart and compares two durations.
 */
#include "integrations/transcription/transcript_quality.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <unordered_set>

#include "codec/debug_text.h"
#include "text/utf8.h"

namespace tavrin::integrations::transcription {
namespace {

// Unit lengths are in bytes, so a unit of 3 can be one character of a script that takes three
// bytes.
constexpr std::size_t kMinUnit = 3;
constexpr std::size_t kMaxUnit = 40;
constexpr std::size_t kMinRun = 3;
// Bytes covered by all copies together: "abc" six times covers 18 and is reported, three times
// covers 9 and is not.
constexpr std::size_t kMinCovered = 18;
// A unit with white space in it must cover more, since short spoken phrases do get repeated.
constexpr std::size_t kMinCoveredWithBlanks = 24;
constexpr std::size_t kMinReplacements = 3;
constexpr std::size_t kDiversityFrom = 100;
constexpr double kDiversityBelow = 0.15;

// Code points of UTF-8 text; an invalid byte reads as U+FFFD.
std::vector<char32_t> code_points(std::string_view text) {
  const std::string valid = text::utf8_lossy(text);
  std::vector<char32_t> out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size();) {
    const auto b = static_cast<unsigned char>(valid[i]);
    // The lead byte gives the length, which relies on utf8_lossy having left well-formed text. For
    // D0 B5, n is 2, c starts as 0x10, and the second byte makes it 0x10 * 64 + 0x35 = 0x435.
    int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < n && i + k < valid.size(); ++k)
      c = (c << 6) | (static_cast<unsigned char>(valid[i + k]) & 0x3F);
    out.push_back(c);
    i += n;
  }
  return out;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

enum class Script {
  Latin,
  Greek,
  Cyrillic,
  Armenian,
  Hebrew,
  Arabic,
  Devanagari,
  Thai,
  Hangul,
  Hiragana,
  Katakana,
  Han
};

// None means "not a letter of a listed script", which mixed_scripts takes as a boundary. The
// ranges do not overlap, so their order does not affect the result.
std::optional<Script> script_of(char32_t c) {
  struct Range {
    char32_t lo, hi;
    Script script;
  };
  static constexpr std::array<Range, 22> ranges{{
      {U'A', U'Z', Script::Latin},          {U'a', U'z', Script::Latin},
      {0x00C0, 0x024F, Script::Latin},      {0x1E00, 0x1EFF, Script::Latin},
      {0x0370, 0x03FF, Script::Greek},      {0x1F00, 0x1FFF, Script::Greek},
      {0x0400, 0x04FF, Script::Cyrillic},   {0x0500, 0x052F, Script::Cyrillic},
      {0x0530, 0x058F, Script::Armenian},   {0x0590, 0x05FF, Script::Hebrew},
      {0x0600, 0x06FF, Script::Arabic},     {0x0750, 0x077F, Script::Arabic},
      {0x0900, 0x097F, Script::Devanagari}, {0x0E00, 0x0E7F, Script::Thai},
      {0x1100, 0x11FF, Script::Hangul},     {0x3130, 0x318F, Script::Hangul},
      {0xAC00, 0xD7AF, Script::Hangul},     {0x3040, 0x309F, Script::Hiragana},
      {0x30A0, 0x30FF, Script::Katakana},   {0x3400, 0x4DBF, Script::Han},
      {0x4E00, 0x9FFF, Script::Han},        {0x20000, 0x2A6DF, Script::Han},
  }};
  for (const auto& r : ranges)
    if (c >= r.lo && c <= r.hi) return r.script;
  return std::nullopt;
}

std::optional<MixedScripts> mixed_scripts(const std::vector<char32_t>& chars) {
  std::set<Script> seen;
  std::size_t transitions = 0;
  // The class of the character right before, when it was a letter (a flag beside a plain value:
  // g++ 12 takes an optional's payload here for uninitialised).
  Script previous{};
  bool after_letter = false;
  for (char32_t c : chars) {
    // White space, separators, ASCII punctuation and digits, Latin-1 signs and every character
    // outside the table all count as a boundary.
    const auto script = script_of(c);
    if (!script || is_white_space(c)) {
      after_letter = false;
      continue;
    }
    seen.insert(*script);
    // Counts a change of script between direct neighbours: "caf" followed by a Cyrillic letter
    // gives one, while a blank or hyphen between them resets after_letter and gives none.
    if (after_letter && previous != *script) ++transitions;
    previous = *script;
    after_letter = true;
  }
  // Two scripts kept apart by boundaries are normal text; three scripts, or a single direct
  // change, make a finding.
  if (seen.size() < 3 && transitions == 0) return std::nullopt;
  // Both counts are capped because the fields hold 8 bits; an uncapped 256 would be stored as 0.
  return MixedScripts{static_cast<std::uint8_t>(std::min<std::size_t>(seen.size(), 255)),
                      static_cast<std::uint8_t>(std::min<std::size_t>(transitions, 255))};
}

std::optional<LowDiversity> low_diversity(const std::vector<char32_t>& chars) {
  if (chars.size() < kDiversityFrom) return std::nullopt;
  // A text of n characters has n - 4 windows of five, 116 for 120 characters. The length check
  // above keeps this unsigned subtraction from wrapping.
  const std::size_t windows = chars.size() - 4;
  std::unordered_set<std::u32string> distinct;
  for (std::size_t i = 0; i < windows; ++i) distinct.emplace(chars.begin() + i, chars.begin() + i + 5);
  const double ratio =
      windows == 0 ? 1.0 : static_cast<double>(distinct.size()) / static_cast<double>(windows);
  if (ratio >= kDiversityBelow) return std::nullopt;
  return LowDiversity{ratio};
}

std::string clock_text(double secs) {
  // Rounding to whole seconds comes before the split, so 59.6 gives "1:00" and not "0:60". A
  // negative time counts as 0, and 4000 gives "1:06:40".
  const auto whole = static_cast<long long>(std::round(std::max(0.0, secs)));
  if (whole < 3600) return fmt::format("{}:{:02}", whole / 60, whole % 60);
  return fmt::format("{}:{:02}:{:02}", whole / 3600, (whole / 60) % 60, whole % 60);
}

}  // namespace

std::string quality_issue_text(const QualityIssue& issue) {
  if (auto* r = std::get_if<AdjacentRepetition>(&issue))
    return fmt::format("adjacent_repetition unit={} run={}", codec::debug_quoted(r->unit), r->run);
  if (auto* r = std::get_if<ReplacementChars>(&issue))
    return fmt::format("replacement_chars count={} ratio={:.4f}", r->count, r->ratio);
  if (auto* r = std::get_if<LowDiversity>(&issue))
    return fmt::format("low_diversity unique_5gram_ratio={:.3f}", r->unique_5gram_ratio);
  // std::get throws when the variant holds another type, so a kind added to QualityIssue needs its
  // own branch before this line.
  const auto& m = std::get<MixedScripts>(issue);
  return fmt::format("mixed_scripts distinct={} no_boundary_transitions={}", m.distinct,
                     m.no_boundary_transitions);
}

std::string join_quality_issues(const std::vector<QualityIssue>& issues) {
  std::string out;
  for (const auto& issue : issues) {
    if (!out.empty()) out += "; ";
    out += quality_issue_text(issue);
  }
  return out;
}

std::optional<RepetitionRun> find_adjacent_repetition(std::string_view text) {
  // Three copies of the shortest unit take 9 bytes, so a shorter text cannot hold a run.
  if (text.size() <= 8) return std::nullopt;
  std::optional<RepetitionRun> best;
  std::string_view best_unit;
  for (std::size_t len = kMinUnit; len <= kMaxUnit; ++len) {
    if (text.size() < kMinRun * len) continue;
    std::size_t pos = 0;
    while (pos + 2 * len <= text.size()) {
      const std::string_view unit = text.substr(pos, len);
      std::size_t copies = 1;
      // The length test must stay first: substr cuts a unit at the end of the text short and
      // throws when it starts beyond it.
      while (pos + (copies + 1) * len <= text.size() && text.substr(pos + copies * len, len) == unit)
        ++copies;
      if (copies >= kMinRun) {
        // The strict comparison settles ties: lengths and positions both grow, so the shorter unit
        // and then the earlier start was found first and stays. In "abc" six times, the unit
        // "abcabc" has 3 copies and loses to 6.
        if (!best || copies > best->run) {
          best = RepetitionRun{"", pos, copies};
          // Only a view is kept during the search; the text conversion is done once, for the
          // winner.
          best_unit = unit;
        }
        // Jumping past the run avoids counting its tail again; without a run the search moves one
        // byte, so a unit may begin inside a multi-byte character. That is why the result goes
        // through utf8_lossy.
        pos += copies * len;
      } else {
        ++pos;
      }
    }
  }
  if (best) best->unit = text::utf8_lossy(best_unit);
  return best;
}

std::vector<QualityIssue> detect_quality_issues(std::string_view text) {
  std::vector<QualityIssue> found;
  if (auto run = find_adjacent_repetition(text)) {
    const auto chars = code_points(run->unit);
    const bool blank = std::any_of(chars.begin(), chars.end(), is_white_space);
    // "thank you " three times covers 10 * 3 = 30 bytes, which passes the bar of 24 for units with
    // white space.
    if (run->run >= kMinRun && run->unit.size() * run->run >= (blank ? kMinCoveredWithBlanks : kMinCovered))
      found.emplace_back(AdjacentRepetition{run->unit, run->run});
  }
  const auto chars = code_points(text);
  // This counts U+FFFD characters already in the text together with those that code_points put in
  // for invalid bytes.
  const auto replacements = static_cast<std::size_t>(std::count(chars.begin(), chars.end(), U'\uFFFD'));
  if (replacements >= kMinReplacements)
    found.emplace_back(ReplacementChars{
        replacements,
        static_cast<double>(replacements) / static_cast<double>(std::max<std::size_t>(1, chars.size()))});
  if (auto low = low_diversity(chars)) found.emplace_back(*low);
  if (auto mixed = mixed_scripts(chars)) found.emplace_back(*mixed);
  return found;
}

std::optional<std::string> transcript_quality_report(std::string_view text) {
  auto issues = detect_quality_issues(text);
  if (issues.empty()) return std::nullopt;
  return "Quality issues detected (full text preserved): " + join_quality_issues(issues);
}

std::optional<std::string> transcript_coverage_warning(double recording_secs, double transcribed_secs) {
  // Both conditions must hold for a warning. Of 600 s, 400 is below 510 and 200 s are missing, so
  // it warns; of 100 s, 80 is below 85 but just 20 s are missing, so it does not.
  if (transcribed_secs >= 0.85 * recording_secs || recording_secs - transcribed_secs < 30)
    return std::nullopt;
  return fmt::format("The transcript ends at {} of a {} recording (text kept as transcribed).",
                     clock_text(transcribed_secs), clock_text(recording_secs));
}

}  // namespace tavrin::integrations::transcription
