/*
 * Picks one suggestion by trying the reasons in a fixed order and returning at the first that
 * applies, and decides whether a question card shows on the selected map. Both late promises and
 * things to do go through one helper, so they carry the same prompt. The order of the checks is
 * the priority, so moving one changes what people see.
 */
#include "decisions/other_editions/naf_home/next_move.h"

#include <fmt/format.h>

#include <algorithm>

#include "decisions/other_editions/naf_home/map_scan_status.h"
#include "text/trim.h"

namespace tavrin::decisions {
namespace {

constexpr std::string_view kWorkPrompt =
    "Work through what is mine to do on this map: do the parts you can do yourself, and ask me about each "
    "one only I can do, one card at a time.";

// The label follows yours_to_do even when the line counts promises: two late promises with nothing
// to do still read "Work on these".
NextMove work_action(std::string line, std::uint64_t yours_to_do) {
  return {std::move(line), yours_to_do == 1 ? "Work on it" : "Work on these", std::string(kWorkPrompt), true};
}

}  // namespace

NextMove next_move(std::uint64_t moved_closer, std::uint64_t late_promises, std::uint64_t yours_to_do,
                   const std::optional<std::string>& card_question, bool running) {
  if (moved_closer >= 1) {
    // Calls itself with zero movers to get the button of the next reason that applies, then
    // replaces only the line. The zero ends the recursion after one step.
    NextMove move = next_move(0, late_promises, yours_to_do, card_question, running);
    move.line = moved_closer == 1 ? "1 person moved closer this week"
                                  : fmt::format("{} people moved closer this week", moved_closer);
    return move;
  }
  if (late_promises >= 1)
    return work_action(
        late_promises == 1 ? "One promise is late" : fmt::format("{} promises are late", late_promises),
        yours_to_do);
  if (yours_to_do >= 1)
    return work_action(
        yours_to_do == 1 ? "One thing is yours to do" : fmt::format("{} things are yours to do", yours_to_do),
        yours_to_do);
  // A question of only white space counts as none and falls through to the later checks.
  if (card_question && !text::trim(*card_question).empty())
    return {"Next: " + clip_text(*card_question, 90), "", "", false};
  if (running) return {"Working out the next move", "", "", false};
  return {"What should we do next?", "Suggest the next move",
          "What should we do next? Look at the map and suggest the next move, as a card I can say yes to.",
          true};
}

bool card_belongs_to_map(const std::optional<std::string>& card_map,
                         const std::optional<std::string>& selected, std::span<const std::string> maps) {
  if (!card_map || card_map->empty() || std::ranges::find(maps, *card_map) == maps.end()) return true;
  // With no map selected, a card of a listed map stays hidden.
  return selected && *selected == *card_map;
}

}  // namespace tavrin::decisions
