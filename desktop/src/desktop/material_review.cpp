/*
 * Builds the JSON reply for deciding which lines of a period's books belong in them. The command
 * reads the page's verdicts, loads the period and hands both to `material_review_json`, which
 * gathers the tiles, derives the counts and sentences from that one list, and writes everything
 * out. Verdicts are matched to lines by line key. Nothing is stored here: the verdicts come in
 * with each call, while the list of excluded lines comes from the status in the loaded period.
 */
#include "desktop/material_review.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "codec/json_members.h"
#include "codec/json_read.h"
#include "codec/json_text_sink.h"
#include "desktop/app_paths.h"
#include "text/trim.h"

namespace tavrin::desktop {

namespace {

using Json = nlohmann::ordered_json;

// Filled by position, so the order here must follow ReviewTile's.
ReviewTile tile_of(const vault::PeriodLine& line) {
  return {line.line_key, line.date, line.source, line.receipt_path, line.photo_uuid};
}

// The field trimmed, when something is left.
std::optional<std::string_view> filled_field(const std::optional<std::string>& field) {
  if (!field) return std::nullopt;
  const std::string_view trimmed = text::trim(*field);
  if (trimmed.empty()) return std::nullopt;
  // A view into the caller's string, valid only as long as that field is.
  return trimmed;
}

std::size_t count_verdicts(const std::vector<ReviewTile>& tiles, const VerdictMap& verdicts,
                           MaterialVerdict wanted) {
  return static_cast<std::size_t>(std::ranges::count_if(tiles, [&](const ReviewTile& tile) {
    auto it = verdicts.find(tile.line_key);
    return it != verdicts.end() && it->second == wanted;
  }));
}

// The page's verdicts: every value must be a text, and only the two verdict words count.
VerdictMap verdicts_from_args(const CommandArgs& args) {
  // Text that does not parse becomes null and is then refused as not being a map.
  const nlohmann::json decided = codec::parse_json(args.any_json("decided")).value_or(nlohmann::json());
  if (!decided.is_object())
    args.refuse("decided", fmt::format("invalid type: {}, expected a map", codec::unexpected_text(decided)));
  for (const auto& [key, value] : decided.items())
    if (!value.is_string())
      args.refuse("decided",
                  fmt::format("invalid type: {}, expected a string", codec::unexpected_text(value)));
  VerdictMap verdicts;
  // A text that is neither verdict word is skipped without an error, so its line stays undecided.
  for (const auto& [key, value] : decided.items())
    if (auto verdict = parse_material_verdict(value.get_ref<const std::string&>()))
      verdicts.insert_or_assign(key, *verdict);
  return verdicts;
}

CommandResult material_review(const CommandArgs& args, Shell&) {
  const std::string books = args.text("books");
  const std::string period = args.text("period");
  const VerdictMap verdicts = verdicts_from_args(args);
  return material_review_json(vault::load_period_view(current_vault_display(), books, period), verdicts);
}

}  // namespace

bool verdict_map_has(const VerdictMap& verdicts, std::string_view key) {
  return verdicts.find(key) != verdicts.end();
}

// Adds to the candidates those lines that have a verdict but are not among them, so a decided line
// keeps its tile. With candidates A and B and verdicts for B and C, the tiles are A, B and C: two
// decided, one to go. A verdict whose key matches no line adds nothing.
std::vector<ReviewTile> gather_review_tiles(const std::vector<ReviewTile>& candidates,
                                            const std::vector<ReviewTile>& all_lines,
                                            const VerdictMap& verdicts) {
  std::vector<ReviewTile> tiles = candidates;
  const auto is_candidate = [&](const std::string& key) {
    return std::ranges::any_of(candidates, [&](const ReviewTile& c) { return c.line_key == key; });
  };
  for (const ReviewTile& line : all_lines)
    if (verdict_map_has(verdicts, line.line_key) && !is_candidate(line.line_key)) tiles.push_back(line);
  // std::string compares as unsigned bytes, so this is byte order.
  std::ranges::stable_sort(tiles, [](const ReviewTile& a, const ReviewTile& b) {
    // A missing date compares as empty text, so undated tiles come first. Equal dates fall back to
    // the line key, and tiles equal in both keep the order they were gathered in.
    const std::string_view da = a.date ? std::string_view(*a.date) : std::string_view();
    const std::string_view db = b.date ? std::string_view(*b.date) : std::string_view();
    if (da != db) return da < db;
    return a.line_key < b.line_key;
  });
  return tiles;
}

std::size_t count_undecided_tiles(const std::vector<ReviewTile>& tiles, const VerdictMap& verdicts) {
  return static_cast<std::size_t>(std::ranges::count_if(
      tiles, [&](const ReviewTile& tile) { return !verdict_map_has(verdicts, tile.line_key); }));
}

std::size_t count_decided_tiles(const std::vector<ReviewTile>& tiles, const VerdictMap& verdicts) {
  // Taken as the remainder, so decided and to-go always add up to the number of tiles.
  return tiles.size() - count_undecided_tiles(tiles, verdicts);
}

// The first filled field wins, in the order source, photo, path; blank text counts as not filled.
// The flag is true only for `source`, whose words are passed on as they stand, while a photo's id
// is tested but not shown.
MaterialOrigin material_origin(const ReviewTile& tile) {
  if (auto source = filled_field(tile.source)) return {std::string(*source), true};
  if (filled_field(tile.photo_uuid)) return {"your photos", false};
  if (auto path = filled_field(tile.receipt_path)) {
    // Agents write Windows and POSIX paths alike.
    const auto slash = path->find_last_of("/\\");
    // Keeps the part after the last separator of either kind: `C:\in\scan.jpg` gives `scan.jpg`,
    // and a bare file name stays whole.
    return {std::string(slash == std::string_view::npos ? *path : path->substr(slash + 1)), false};
  }
  return {"not recorded", false};
}

// `excluded` counts only when there are no tiles: 3 tiles and 2 excluded lines still give the "3
// photos" question.
std::string material_headline(std::size_t tiles, std::size_t excluded) {
  if (tiles == 1) return "1 photo looks like a receipt \u2014 is it business?";
  if (tiles > 1) return fmt::format("{} photos look like receipts \u2014 which of them are business?", tiles);
  if (excluded == 1) return "Nothing needs deciding \u2014 1 was left out of the books.";
  if (excluded > 1)
    return fmt::format("Nothing needs deciding \u2014 {} were left out of the books.", excluded);
  return "Nothing here needs deciding.";
}

std::string material_progress_line(std::size_t decided, std::size_t to_go) {
  if (decided > 0) return fmt::format("{} decided \u00b7 {} to go", decided, to_go);
  return fmt::format("{} to go", to_go);
}

std::optional<std::string> material_summary_line(const std::vector<ReviewTile>& tiles,
                                                 const VerdictMap& verdicts) {
  // Nothing until each tile has a verdict. Five tiles with three included and two excluded then
  // give "All 5 decided. 3 included, 2 dropped."
  if (tiles.empty() || count_undecided_tiles(tiles, verdicts) > 0) return std::nullopt;
  return fmt::format("All {} decided. {} included, {} dropped.", tiles.size(),
                     count_verdicts(tiles, verdicts, MaterialVerdict::included),
                     count_verdicts(tiles, verdicts, MaterialVerdict::excluded));
}

std::string material_review_json(const vault::PeriodView& view, const VerdictMap& verdicts) {
  std::vector<ReviewTile> all_lines;
  all_lines.reserve(view.rows.size());
  for (const vault::PeriodLine& line : view.rows) all_lines.push_back(tile_of(line));
  const std::vector<ReviewTile> tiles =
      gather_review_tiles(next_candidate_line(view.rows), all_lines, verdicts);

  Json excluded = Json::array();
  for (const vault::PeriodLine& line : view.rows) {
    // Goes by the line's status in the loaded period, not by `verdicts`: a tile the page has just
    // marked excluded is listed here only if its line already has that status.
    if (line.status != "excluded") continue;
    Json j;
    j["line_key"] = line.line_key;
    j["date"] = codec::text_or_null<Json>(line.date);
    j["vendor"] = codec::text_or_null<Json>(line.vendor);
    j["label"] = codec::text_or_null<Json>(line.label);
    j["why"] = codec::text_or_null<Json>(line.why);
    excluded.push_back(std::move(j));
  }

  Json tile_objects = Json::array();
  for (const ReviewTile& tile : tiles) {
    // A line key may stand on more than one line; the first one speaks for the tile.
    const auto line = std::ranges::find(view.rows, tile.line_key, &vault::PeriodLine::line_key);
    const MaterialOrigin origin = material_origin(tile);
    Json j;
    j["line_key"] = tile.line_key;
    j["date"] = codec::text_or_null<Json>(tile.date);
    // `line` is used without a check for the end, so each tile's key must occur in `view.rows`.
    // Tiles from any further source would have to keep to that.
    j["vendor"] = codec::text_or_null<Json>(line->vendor);
    j["label"] = codec::text_or_null<Json>(line->label);
    // JSON has no NaN or infinity, so these go out as null, like a missing amount. The first test
    // is for presence, so an amount of 0 is kept.
    j["amount"] = line->amount && std::isfinite(*line->amount) ? Json(*line->amount) : Json(nullptr);
    j["currency"] = codec::text_or_null<Json>(line->currency);
    j["origin"] = origin.text;
    j["agents_own_words"] = origin.agents_own_words;
    auto verdict = verdicts.find(tile.line_key);
    // Null marks a tile that is still undecided.
    j["verdict"] = verdict == verdicts.end() ? Json(nullptr) : Json(material_verdict_word(verdict->second));
    tile_objects.push_back(std::move(j));
  }

  const std::size_t to_go = count_undecided_tiles(tiles, verdicts);
  // `ordered_json` writes members in the order they are first assigned, so moving these lines
  // changes the reply's text.
  Json reply;
  reply["headline"] = material_headline(tiles.size(), excluded.size());
  reply["progress_line"] = material_progress_line(count_decided_tiles(tiles, verdicts), to_go);
  reply["summary_line"] = codec::text_or_null<Json>(material_summary_line(tiles, verdicts));
  reply["shows_explainer"] = !tiles.empty();
  // True in the same case in which the headline tells how many were left out. It must be worked
  // out, like the headline, before `excluded` is moved from below, which leaves it empty.
  reply["dropped_open"] = tiles.empty() && !excluded.empty();
  reply["tiles"] = std::move(tile_objects);
  reply["excluded"] = std::move(excluded);
  reply["error"] = codec::text_or_null<Json>(view.error);
  return codec::dump_json(reply);
}

const CommandTable& material_review_command_table() {
  // Built on the first call and kept until the process ends, so the returned reference stays
  // valid.
  static const CommandTable table = {
      {"material_review", {Runs::task, material_review}},
  };
  return table;
}

}  // namespace tavrin::desktop
