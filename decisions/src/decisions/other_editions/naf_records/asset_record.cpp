/*
 * Reads one asset file into a record and answers when the asset was last launched or ended. The
 * item parsers each take one list line and return a value or an error; the file reader runs them
 * over their sections, adds line numbers and turns errors into problems, so a bad line costs that
 * line and not the record. The date questions work on the parsed log alone.
 */
#include "decisions/other_editions/naf_records/asset_record.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include <fmt/format.h>

#include "decisions/card_frontmatter/card_frontmatter.h"
#include "decisions/other_editions/naf_graph/graph_words.h"
#include "decisions/other_editions/naf_records/naf_date.h"
#include "decisions/other_editions/naf_records/party_record.h"
#include "decisions/other_editions/naf_records/record_body.h"
#include "decisions/other_editions/naf_records/record_keys.h"
#include "decisions/other_editions/naf_records/record_words.h"
#include "text/case.h"
#include "text/trim.h"

namespace tavrin::decisions {
namespace {

// The marker parts an item from its citation. Both item parsers cut at its first occurrence,
// before they look at the rest.
constexpr std::string_view kSourceMarker = "\u2014 source:";
constexpr std::array<std::string_view, 2> kAssetKinds{"place", "piece"};
constexpr std::array<std::string_view, 11> kAssetTypes{"site",      "newsletter", "account", "community",
                                                       "page",      "post",       "issue",   "ad",
                                                       "placement", "event",      "video"};
constexpr std::string_view kLinkShape =
    "a link is `- <asset> [\u00B7 <n> followed \u00B7 <from>..<to>] \u2014 source: \u2026`";

// The latest date of a log line with one of `events`, not after `day`.
std::optional<std::string> latest(const AssetRecord& asset, std::string_view day,
                                  std::initializer_list<std::string_view> events) {
  std::optional<std::string> out;
  for (const LogLine& line : asset.log) {
    if (std::find(events.begin(), events.end(), line.event) == events.end()) continue;
    // Dates are compared as text, which agrees with calendar order for YYYY-MM-DD. The day itself
    // still counts.
    if (line.date > day) continue;
    // Keeping the greatest date means the log lines need not be in order.
    if (!out || line.date > *out) out = line.date;
  }
  return out;
}

// Reads the list items of one section with `parse`, reporting each refused line.
template <class Parse, class Take>
void read_items(const RecordText& file, std::string_view heading, Parse parse, Take take,
                Problems& problems) {
  for (const auto& [line, trimmed] : section_list_lines(file.text, heading, false)) {
    // Drops the two characters of the "- " bullet, as the parsers expect the item without it.
    auto item = parse(trimmed.substr(2));
    if (!item) {
      problems.push_back(make_problem(file.path, line, item.error().to_string()));
      continue;
    }
    // The parsers see only the item's text and leave the line at 0, so it must be set before the
    // item is handed on.
    item->line = line;
    take(std::move(*item), line);
  }
}

}  // namespace

// Cuts off and checks the citation first, then splits what stands before it at the middle dots.
// One piece is a bare link and three pieces are a counted link; two, or more than three, are
// refused, so a count cannot appear without its window.
Result<AssetLink> parse_asset_link(std::string_view item) {
  const std::size_t marker = item.find(kSourceMarker);
  if (marker == std::string_view::npos)
    return fail(ErrorKind::malformed, "no `\u2014 source:`: a link cites where it was seen or counted");
  auto source = parse_citation(item.substr(marker + kSourceMarker.size()));
  if (!source) return fail(std::move(source.error()));
  std::vector<std::string_view> pieces = split_text(item.substr(0, marker), kMiddleDot);
  for (auto& piece : pieces) piece = text::trim(piece);

  AssetLink out;
  out.asset = std::string(pieces[0]);
  out.source = std::move(*source);
  if (pieces.size() == 1) return out;
  if (pieces.size() != 3 || !pieces[1].ends_with("followed"))
    return fail(ErrorKind::malformed, std::string(kLinkShape));
  // Takes off the 8 letters of "followed" and reads the rest: "1,250 followed" leaves "1,250",
  // which counts as 1250. With nothing before the word there is no count, and the link is refused.
  out.followed = parse_count(text::trim(pieces[1].substr(0, pieces[1].size() - 8)));
  if (!out.followed) return fail(ErrorKind::malformed, std::string(kLinkShape));
  const std::size_t dots = pieces[2].find("..");
  if (dots == std::string_view::npos) return fail(ErrorKind::malformed, std::string(kLinkShape));
  const std::string_view from = text::trim(pieces[2].substr(0, dots));
  const std::string_view to = text::trim(pieces[2].substr(dots + 2));
  const auto from_day = naf_parse_date(from);
  const auto to_day = naf_parse_date(to);
  // Both ends must be real dates. Equal ends are accepted as a window of one day; a later start is
  // refused.
  if (!from_day || !to_day || *from_day > *to_day)
    return fail(ErrorKind::malformed, fmt::format("`{}` is not a `<from>..<to>` date window", pieces[2]));
  out.window = DateWindow{std::string(from), std::string(to)};
  return out;
}

// Splits at the first middle dot only, unlike a link, so the description may hold more of them:
// "1_250 · posts · so far" gives 1250 and "posts · so far".
Result<PiecesCount> parse_pieces_count(std::string_view item) {
  const std::size_t marker = item.find(kSourceMarker);
  if (marker == std::string_view::npos) return fail(ErrorKind::malformed, "no `\u2014 source:`");
  auto source = parse_citation(item.substr(marker + kSourceMarker.size()));
  if (!source) return fail(std::move(source.error()));
  const std::string_view before = item.substr(0, marker);
  const std::size_t dot = before.find(kMiddleDot);
  if (dot == std::string_view::npos)
    return fail(ErrorKind::malformed, "a count line is `- <n> \u00B7 <what> \u2014 source: \u2026`");
  const std::string_view count = text::trim(before.substr(0, dot));
  PiecesCount out;
  const auto n = parse_count(count);
  if (!n) return fail(ErrorKind::malformed, fmt::format("`{}` is not a count", count));
  out.count = *n;
  out.what = std::string(text::trim(before.substr(dot + kMiddleDot.size())));
  out.source = std::move(*source);
  return out;
}

// Reads keys and sections in a fixed order, and the problems are appended in that same order, so
// moving a step changes the order of the reports. It returns a record even when keys are missing.
AssetRecord parse_asset_record(const RecordText& file, Problems& problems) {
  const RecordKeys keys(file);
  AssetRecord out;
  out.slug = record_slug(file.path);
  out.file = file.path;
  check_record_kind(keys, "asset", problems);
  out.kind = read_enum_field(keys, "kind", kAssetKinds, std::nullopt, problems);
  out.type = read_enum_field(keys, "type", kAssetTypes, std::nullopt, problems);
  // Without the key, or with a word that is neither yes nor no, the record keeps its default of
  // owned; only the odd word is reported.
  if (const auto owned = keys.value("owned")) {
    const std::string word = text::to_lower(*owned);
    if (word == "no" || word == "false") {
      out.owned = false;
    } else if (word != "yes" && word != "true") {
      problems.push_back(
          make_problem(file.path, std::nullopt, fmt::format("`owned: {}` is yes or no", word)));
    }
  }
  read_items(
      file, "Links", parse_asset_link,
      [&](AssetLink link, std::uint64_t) { out.links.push_back(std::move(link)); }, problems);
  read_items(
      file, "Pieces", parse_pieces_count,
      [&](PiecesCount pieces, std::uint64_t line) {
        // The first valid count wins. A refused line never gets here, so it does not use up the
        // place.
        if (out.pieces) {
          problems.push_back(make_problem(file.path, line, "one pieces line per place; this one is ignored"));
        } else {
          out.pieces = std::move(pieces);
        }
      },
      problems);
  if (auto name = keys.value("name")) {
    out.name = std::move(*name);
  } else {
    problems.push_back(make_problem(file.path, std::nullopt, "no `name`"));
    // The problem is reported, yet the name is still filled so that it is not left empty.
    out.name = out.slug;
  }
  out.part_of = keys.value("part_of");
  out.sector = read_sector(keys, growth_map_scheme(), problems);
  out.owner = keys.value("owner");
  out.url = keys.value("url");
  out.planned = read_date_field(keys, "planned", problems);
  out.log = parse_log_section(file, is_asset_event_word, problems);
  return out;
}

std::optional<std::string> asset_last_launched_on(const AssetRecord& asset, std::string_view day) {
  return latest(asset, day, {"sent", "held", "launched", "published"});
}

std::optional<std::string> asset_ended_on(const AssetRecord& asset, std::string_view day) {
  auto ended = latest(asset, day, {"ended", "archived"});
  if (!ended) return std::nullopt;
  const auto launched = asset_last_launched_on(asset, day);
  // Only a strictly later launch cancels the end. Ended 2025-02-01 and launched 2025-03-01 gives
  // no end when asked for 2025-04-01, but 2025-02-01 when asked for 2025-02-15, as the launch is
  // then still ahead. With both on one day the asset counts as ended.
  if (launched && *launched > *ended) return std::nullopt;
  return ended;
}

}  // namespace tavrin::decisions
