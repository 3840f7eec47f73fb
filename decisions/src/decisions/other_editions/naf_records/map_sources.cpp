/*
 * Turns one source item of a map file into a SectorSource and reports what is wrong with it. The
 * item is cut at its first colon into sector and rest, and the rest at its last ring marker into
 * description and range. The range becomes ring indices, and the schemes named in the description
 * are then tested against the placing events of each of those rings. Results and problems are
 * appended to the caller's lists, and nothing is kept between calls.
 */
#include "decisions/other_editions/naf_records/map_sources.h"

#include <algorithm>
#include <array>
#include <set>

#include <fmt/format.h>

#include "decisions/other_editions/naf_records/record_words.h"
#include "text/case.h"
#include "text/trim.h"

namespace tavrin::decisions {
namespace {

// A list of what page counters do see, so an event missing from it is invisible to them. The list
// below works the other way round: an event missing from it is visible to other sources.
// "downloaded", "subscribed" and "signed_up" are thus seen by both kinds.
constexpr std::array<std::string_view, 9> kPageEvents{
    "read", "viewed", "saw_ad", "opened", "visited", "clicked_ad", "downloaded", "subscribed", "signed_up"};
constexpr std::array<std::string_view, 7> kPersonBlind{"identified", "read",    "viewed",    "saw_ad",
                                                       "opened",     "visited", "clicked_ad"};

template <std::size_t N>
bool in(const std::array<std::string_view, N>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

// The source schemes a description names: its comma-separated parts that hold a ":", each
// part's text before it, trimmed and lower-cased.
std::vector<std::string> named_schemes(std::string_view description) {
  // For "url: example page, blog, Mail: inbox" this gives "url" and "mail"; "blog" has no colon
  // and adds nothing. Lower-casing matters because event_visible_to compares schemes exactly.
  std::vector<std::string> out;
  for (std::string_view part : split_text(description, ",")) {
    const std::size_t colon = part.find(':');
    if (colon != std::string_view::npos) out.push_back(text::to_lower(text::trim(part.substr(0, colon))));
  }
  return out;
}

}  // namespace

// For instance "opened" is visible to "url" but not to "mail", while an event in neither list,
// such as "met", is visible to "mail" but not to "url".
bool event_visible_to(std::string_view source_scheme, std::string_view event) {
  if (event == "identified") return false;
  if (source_scheme == "url" || source_scheme == "analytics") return in(kPageEvents, event);
  return !in(kPersonBlind, event);
}

std::optional<std::vector<std::uint64_t>> read_ring_range(const MapRings& rings, std::string_view range) {
  const std::uint64_t count = rings.rings.size();
  // The set gives the ascending, distinct order the result promises: "3-4, 1, 3" becomes 1, 3, 4.
  // A range without pieces gives an empty list, which is not the same as an unreadable one.
  std::set<std::uint64_t> indices;
  if (text::to_lower(range) == "all") {
    for (const Ring& r : rings.rings) indices.insert(r.index);
    return std::vector<std::uint64_t>(indices.begin(), indices.end());
  }
  for (std::string_view raw : split_text(range, ",")) {
    const std::string_view piece = text::trim(raw);
    if (piece.empty()) continue;
    // A dash is looked for first, so such a piece has to be two numbers; ring names are tried just
    // for pieces without one, and after plain numbers.
    if (const std::size_t dash = piece.find('-'); dash != std::string_view::npos) {
      const auto first = parse_unsigned(text::trim(piece.substr(0, dash)));
      const auto last = parse_unsigned(text::trim(piece.substr(dash + 1)));
      // With `last` below the ring count and not below `first`, both ends are valid and the loop
      // stays within the rings. "2-2" is a range of one, "5-3" is refused.
      if (!first || !last || *last < *first || *last >= count) return std::nullopt;
      for (std::uint64_t i = *first; i <= *last; ++i) indices.insert(i);
    } else if (const auto n = parse_unsigned(piece)) {
      if (*n >= count) return std::nullopt;
      indices.insert(*n);
    } else if (const auto named = ring_by_name(rings, piece); named && *named < count) {
      indices.insert(*named);
    } else {
      return std::nullopt;
    }
  }
  return std::vector<std::uint64_t>(indices.begin(), indices.end());
}

void read_source_item(const MapRings& rings, std::string_view item, const std::string& path,
                      std::uint64_t line, std::vector<SectorSource>& sources, Problems& problems) {
  const std::size_t colon = item.find(':');
  if (colon == std::string_view::npos) return;
  const std::string word = text::to_lower(text::trim(item.substr(0, colon)));
  const SectorMatch match = resolve_sector(*rings.scheme, word);
  // An unknown sector ends the item, since there is nowhere to file the source. A former name is
  // reported too, but reading goes on and the source is stored under the current name.
  if (match.kind == SectorMatch::Kind::Unknown) {
    problems.push_back(make_problem(path, line, fmt::format("source for unknown sector `{}`", word)));
    return;
  }
  if (match.kind == SectorMatch::Kind::Former)
    problems.push_back(make_problem(path, line, fmt::format("sector `{}` is now `{}`", word, match.sector)));
  const std::string_view rest = text::trim(item.substr(colon + 1));
  // Tested before the marker, because a "none" line carries no ring range. It is stored with no
  // rings, so a sector declared to have no source differs from one with no line.
  if (text::to_lower(rest) == "none") {
    sources.push_back({std::string(match.sector), "none", {}});
    return;
  }
  constexpr std::string_view kMarker = "\u2014 rings";
  // The last marker counts, so the description may itself contain the same words.
  const std::size_t marker = rest.rfind(kMarker);
  if (marker == std::string_view::npos) {
    problems.push_back(make_problem(path, line, "a source line ends `\u2014 rings 0-8`"));
    return;
  }
  const std::string_view description = text::trim(rest.substr(0, marker));
  const std::string_view range = text::trim(rest.substr(marker + kMarker.size()));
  auto indices = read_ring_range(rings, range);
  if (!indices) {
    problems.push_back(make_problem(path, line, fmt::format("`rings {}` is not a ring range", range)));
    return;
  }
  const std::vector<std::string> schemes = named_schemes(description);
  std::vector<std::string_view> unseen;
  for (std::uint64_t i : *indices) {
    // The indices are used as positions here, and "all" takes them from `Ring::index`, so each
    // ring's index must match its place in the list.
    const auto& events = rings.rings[i].events;
    // One visible event is enough. A ring without events, or a description that names no scheme,
    // leaves nothing to match and counts as unseen.
    const bool seen = std::any_of(events.begin(), events.end(), [&](const std::string& e) {
      return std::any_of(schemes.begin(), schemes.end(),
                         [&](const std::string& s) { return event_visible_to(s, e); });
    });
    if (!seen) unseen.push_back(rings.rings[i].name);
  }
  if (!unseen.empty())
    problems.push_back(make_problem(
        path, line,
        fmt::format(
            "`{}` cannot see {}: nobody there has done anything it records, so those cells stay unknown",
            description, fmt::join(unseen, ", "))));
  // The source is kept with all its rings even when some were reported as unseen; the report is a
  // notice, not a refusal.
  sources.push_back({std::string(match.sector), std::string(description), std::move(*indices)});
}

}  // namespace tavrin::decisions
