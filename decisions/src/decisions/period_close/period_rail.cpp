/*
 * Works out where the proof of each line comes from, counts the lines per source, and pairs staged
 * files with lines. The pairing runs three passes from the strongest evidence to the weakest over
 * two shared records, the file given to each line and a taken flag per file. Both only fill up, so
 * a later pass never undoes an earlier match.
 */
#include "decisions/period_close/period_rail.h"

#include <algorithm>

#include <unicode/utf8.h>

#include "decisions/other_editions/naf_records/record_words.h"
#include "text/case.h"
#include "text/trim.h"

namespace tavrin::decisions {

std::string vendor_first_word(const std::optional<std::string>& vendor) {
  const std::string_view t = trimmed_field(vendor);
  const auto* bytes = reinterpret_cast<const uint8_t*>(t.data());
  const auto length = static_cast<int32_t>(t.size());
  int32_t end = 0;
  while (end < length) {
    int32_t next = end;
    UChar32 c;
    // A malformed sequence makes c negative but still moves next on, so it counts as part of the
    // word and the loop ends.
    U8_NEXT(bytes, next, length, c);
    if (c >= 0 && text::is_white_space(static_cast<char32_t>(c))) break;
    end = next;
  }
  return text::to_lower(t.substr(0, static_cast<std::size_t>(end)));
}

RailLineState period_rail_line_state(const std::optional<std::string>& kind,
                                     const std::optional<std::string>& source,
                                     const std::optional<std::string>& status, bool has_staged_file) {
  if (equals_ascii_ignoring_case(trimmed_field(status), "excluded")) return std::nullopt;
  // The kind must match exactly, while the status above is trimmed and compared without ASCII
  // case.
  if (kind && *kind == "deliverable" && !has_staged_file && !is_asking_status(status)) return std::nullopt;
  return evidence_source(source, status);
}

std::optional<std::pair<std::string, std::size_t>> rail_group_count(const std::vector<RailLineState>& states,
                                                                    const RailGroup& group) {
  const auto count = static_cast<std::size_t>(
      std::ranges::count_if(states, [&](const RailLineState& s) { return s && s->kind == group.source; }));
  if (count == 0) return std::nullopt;
  return std::pair{group.title, count};
}

std::vector<std::optional<std::string>> match_staged_files(const std::vector<MaterialLine>& lines,
                                                           const std::vector<std::string>& file_names) {
  std::vector<std::optional<std::string>> given(lines.size());
  std::vector<bool> taken(file_names.size(), false);
  const auto give_by_name = [&](std::size_t line, std::string_view wanted) {
    if (wanted.empty()) return;
    const auto at = std::ranges::find_if(
        file_names, [&](const std::string& f) { return equals_ascii_ignoring_case(f, wanted); });
    if (at == file_names.end()) return;
    const auto index = static_cast<std::size_t>(at - file_names.begin());
    // The first line to name a file keeps it; a later line naming it gets nothing in this pass.
    if (taken[index]) return;
    taken[index] = true;
    given[line] = *at;
  };
  // Every staged name goes before any receipt path, so an earlier line's receipt cannot take a
  // file that a later line names as staged.
  for (std::size_t i = 0; i < lines.size(); ++i) give_by_name(i, trimmed_field(lines[i].staged_as));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (given[i]) continue;
    const std::string_view path = trimmed_field(lines[i].receipt_path);
    // Both separators count, so "C:\docs\SCAN.pdf" gives "SCAN.pdf".
    const auto slash = path.find_last_of("/\\");
    give_by_name(i, text::trim(slash == std::string_view::npos ? path : path.substr(slash + 1)));
  }
  for (std::size_t f = 0; f < file_names.size(); ++f) {
    if (taken[f]) continue;
    const std::string lower = text::to_lower(file_names[f]);
    std::optional<std::size_t> best;
    std::size_t best_length = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // A line that names a file, even one that is not there, is not given another by guesswork.
      if (given[i] || !trimmed_field(lines[i].staged_as).empty() ||
          !trimmed_field(lines[i].receipt_path).empty())
        continue;
      const std::string word = vendor_first_word(lines[i].vendor);
      if (word.empty() || lower.find(word) == std::string::npos) continue;
      // For "acme-invoice.pdf", "ac" (2 bytes) is replaced by "acme" (4). The strict comparison
      // leaves a tie with the earlier line.
      if (!best || word.size() > best_length) {
        best = i;
        best_length = word.size();
      }
    }
    if (best) {
      taken[f] = true;
      given[*best] = file_names[f];
    }
  }
  return given;
}

}  // namespace tavrin::decisions
