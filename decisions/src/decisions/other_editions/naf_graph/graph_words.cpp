/*
 * Three stateless functions over borrowed text: an exact lookup in a fixed word list, a path test
 * that hands back owned copies only when every check passes, and a one-pass id cleaner.
 */
#include "decisions/other_editions/naf_graph/graph_words.h"

#include <algorithm>
#include <array>

namespace tavrin::decisions {

bool is_asset_event_word(std::string_view word) {
  static constexpr std::array<std::string_view, 8> kWords{"sent",  "held",     "note",     "edited",
                                                          "ended", "launched", "archived", "published"};
  return std::find(kWords.begin(), kWords.end(), word) != kWords.end();
}

std::optional<std::pair<std::string, std::string>> map_entry_from_path(std::string_view maps_dir,
                                                                       std::string_view path,
                                                                       std::string_view text) {
  if (!path.starts_with(maps_dir)) return std::nullopt;
  std::string_view rest = path.substr(maps_dir.size());
  // The slash must follow the prefix so that it ends on a whole folder name: with maps_dir
  // "a/maps", the path "a/maps2/x/map.md" leaves "2/x/map.md" and is turned away.
  if (!rest.starts_with('/')) return std::nullopt;
  rest.remove_prefix(1);
  constexpr std::string_view kTail = "/map.md";
  if (!rest.ends_with(kTail)) return std::nullopt;
  const std::string_view segment = rest.substr(0, rest.size() - kTail.size());
  if (segment.find('/') != std::string_view::npos) return std::nullopt;
  return std::pair{std::string(segment), std::string(text)};
}

std::string slugify_id_part(std::string_view text) {
  std::string out;
  bool gap = false;
  for (char c : text) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!keep) {
      gap = true;
      continue;
    }
    // The dash waits for the next kept character, so a trailing run adds nothing, and the test for
    // empty output drops a leading one: " Q3 -- Launch!" becomes "Q3-Launch".
    if (gap && !out.empty()) out += '-';
    gap = false;
    out += c;
  }
  return out;
}

}  // namespace tavrin::decisions
