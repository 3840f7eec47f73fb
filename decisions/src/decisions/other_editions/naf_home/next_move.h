// The one suggestion of what to do next that the map home shows under a map's run status, with
// an optional button that hands a ready prompt to the map's agent; and which open question card
// a map shows. Pure; the texts are fixed English, not the catalogs'.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tavrin::decisions {

struct NextMove {
  std::string line;
  std::string action_label;   // empty without a button
  std::string action_prompt;  // empty without a button
  bool has_action = false;
  friend bool operator==(const NextMove&, const NextMove&) = default;
};

// Who moved closer this week first, then late promises, then what is the person's to do, then
// the chosen card's question, then a running scan; with none of these, a button that asks the
// agent for the next move.
NextMove next_move(std::uint64_t moved_closer, std::uint64_t late_promises, std::uint64_t yours_to_do,
                   const std::optional<std::string>& card_question, bool running);

// A card without a map, or with one that is not among `maps` (archived, say), shows on every map;
// one with a listed map only on that map.
bool card_belongs_to_map(const std::optional<std::string>& card_map,
                         const std::optional<std::string>& selected, std::span<const std::string> maps);

}  // namespace tavrin::decisions
