/*
 * Turns the text of a card's suggested actions into label and answer pairs. One overload does the
 * parsing; the other joins pieces with "|" and hands them over, so both follow the same rules.
 * Pieces are views into the input, and strings are copied only for an action.
 */
#include "decisions/agent_acceptance/suggested_actions.h"

#include <algorithm>

#include "text/trim.h"

namespace tavrin::decisions {

std::vector<SuggestedAction> parse_suggested_actions(std::string_view text) {
  constexpr std::size_t kMostActions = 3;
  std::vector<SuggestedAction> out;
  std::string_view rest = text::trim(text);
  // The size test comes first because front() and back() are undefined on an empty view.
  if (rest.size() >= 2 && rest.front() == '[' && rest.back() == ']') rest = rest.substr(1, rest.size() - 2);
  while (out.size() < kMostActions) {
    const auto bar = rest.find('|');
    const std::string_view piece = text::trim(rest.substr(0, bar));
    if (!piece.empty()) {
      SuggestedAction action;
      if (const auto arrow = piece.find("=>"); arrow != std::string_view::npos) {
        action.label = std::string(text::trim(piece.substr(0, arrow)));
        action.action = std::string(text::trim(piece.substr(arrow + 2)));
      } else {
        action.label = action.action = std::string(piece);
      }
      const bool taken = std::any_of(out.begin(), out.end(),
                                     [&](const SuggestedAction& a) { return a.label == action.label; });
      // Skipped pieces do not count toward the three: "A => a | A => b | B" gives A and B.
      if (!action.label.empty() && !action.action.empty() && !taken) out.push_back(std::move(action));
    }
    if (bar == std::string_view::npos) break;
    rest = rest.substr(bar + 1);
  }
  return out;
}

std::vector<SuggestedAction> parse_suggested_actions(const std::vector<std::string>& pieces) {
  std::string joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) joined += '|';
    joined += pieces[i];
  }
  return parse_suggested_actions(std::string_view(joined));
}

}  // namespace tavrin::decisions
