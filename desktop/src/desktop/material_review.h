// `material_review`: the review panel of a period's letter, where the person keeps or drops the
// lines the agent collected as possible receipts. It reads the period's lines through the period
// view, merges in the verdicts the page gave since the panel opened, and answers every word the
// panel draws. It writes nothing; `set_material_verdict` sends each verdict.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/dispatcher.h"
#include "desktop/material_verdicts.h"
#include "desktop/shared_ops/walks.h"
#include "vault/period_view.h"

namespace tavrin::desktop {

// Line key to the verdict the page gave it.
using VerdictMap = std::map<std::string, MaterialVerdict, std::less<>>;
// One decidable line, as the candidates' walk yields it.
using ReviewTile = CandidateLine;

bool verdict_map_has(const VerdictMap& verdicts, std::string_view key);

// The candidates, then every other line (in the lines' order) the page gave a verdict, so a tile
// just decided stays once its line is re-indexed; sorted stably by date (none counts as "") and
// then line key, both as bytes.
std::vector<ReviewTile> gather_review_tiles(const std::vector<ReviewTile>& candidates,
                                            const std::vector<ReviewTile>& all_lines,
                                            const VerdictMap& verdicts);
std::size_t count_undecided_tiles(const std::vector<ReviewTile>& tiles, const VerdictMap& verdicts);
std::size_t count_decided_tiles(const std::vector<ReviewTile>& tiles, const VerdictMap& verdicts);

// Where a line came from: the agent's own words (its source), "your photos", the receipt's file
// name, or "not recorded"; each field counts only when it is not blank.
struct MaterialOrigin {
  std::string text;
  bool agents_own_words = false;
  bool operator==(const MaterialOrigin&) const = default;
};
MaterialOrigin material_origin(const ReviewTile& tile);

std::string material_headline(std::size_t tiles, std::size_t excluded);
std::string material_progress_line(std::size_t decided, std::size_t to_go);
// "All {T} decided. …" once every tile has a verdict; none while one waits or without tiles.
std::optional<std::string> material_summary_line(const std::vector<ReviewTile>& tiles,
                                                 const VerdictMap& verdicts);

// The panel's reply (JSON text) for the view's rows and error and the page's verdicts.
std::string material_review_json(const vault::PeriodView& view, const VerdictMap& verdicts);

// `material_review`.
const CommandTable& material_review_command_table();

}  // namespace tavrin::desktop
