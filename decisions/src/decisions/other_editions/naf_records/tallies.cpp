/*
 * Turns the list lines of a tallies file into records, taking each line apart from the right:
 * first the source after its marker, then the dotted pieces before it, then the slug at the end of
 * the last piece. Sector words are resolved against the map's scheme and ring names against the
 * map's rings. A bad line adds one problem and is skipped, so the lines after it are still read.
 */
#include "decisions/other_editions/naf_records/tallies.h"

#include "decisions/card_frontmatter/card_frontmatter.h"
#include "decisions/other_editions/naf_records/naf_date.h"
#include "decisions/other_editions/naf_records/record_words.h"
#include "text/trim.h"

namespace tavrin::decisions {
namespace {

constexpr std::string_view kMarker = "\u2014 source:";
constexpr std::string_view kBadTally =
    "a tally is `date \u00B7 sector \u00B7 ring \u00B7 count \u00B7 what \u2014 source: \u2026`";

// A sector of the scheme, a former word taking its new one without a problem.
std::optional<std::string> tally_sector(const MapScheme& scheme, std::string_view word) {
  const SectorMatch match = resolve_sector(scheme, word);
  if (match.kind == SectorMatch::Kind::Unknown) return std::nullopt;
  return std::string(match.sector);
}

}  // namespace

std::vector<Tally> parse_tallies(const RecordText& file, const MapFile& map, Problems& problems) {
  std::vector<Tally> out;
  // Every line counts, frontmatter lines too.
  std::uint64_t number = 0;
  for (const std::string_view line : frontmatter_lines(file.text)) {
    ++number;
    const std::string_view trimmed = text::trim(line);
    // Other lines, including items that start with "* ", are passed over without a problem.
    if (!trimmed.starts_with("- ")) continue;
    const std::string_view rest = trimmed.substr(2);
    const std::size_t marker = rest.find(kMarker);
    if (marker == std::string_view::npos) {
      problems.push_back(make_problem(file.path, number, "no `\u2014 source:`"));
      continue;
    }
    // The source is read before the other pieces, so a line with a bad source and a bad ring
    // reports only the source.
    auto source = parse_citation(rest.substr(marker + kMarker.size()));
    if (!source) {
      problems.push_back(make_problem(file.path, number, source.error().to_string()));
      continue;
    }
    // Date, sector, ring, count and what (further "·" kept).
    std::vector<std::string_view> pieces = split_text(rest.substr(0, marker), kMiddleDot, 5);
    for (auto& piece : pieces) piece = text::trim(piece);
    if (pieces.size() < 4) {
      problems.push_back(make_problem(file.path, number, kBadTally));
      continue;
    }
    // A map without a scheme has no sectors, so all its tallies are refused.
    const auto sector = map.rings.scheme ? tally_sector(*map.rings.scheme, pieces[1]) : std::nullopt;
    const auto ring = ring_by_name(map.rings, pieces[2]);
    const auto count = parse_count(pieces[3]);
    if (!sector || !naf_parse_date(pieces[0]) || !ring || !count) {
      problems.push_back(make_problem(file.path, number, kBadTally));
      continue;
    }
    // The fifth piece may be missing; the text is then empty and there is no slug.
    auto [what, via] = split_via(pieces.size() > 4 ? pieces[4] : std::string_view());
    out.push_back({std::string(pieces[0]), std::move(*sector), *ring, *count, std::move(what), std::move(via),
                   std::move(*source), number});
  }
  return out;
}

}  // namespace tavrin::decisions
