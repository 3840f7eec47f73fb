// The answer buttons of a question card, read from its `suggested_actions` text:
// "[Yes => yes | No => no]", or bare labels that answer themselves.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "codec/describe.h"

namespace tavrin::decisions {

struct SuggestedAction {
  std::string label;   // shown on the button
  std::string action;  // the answer pressing it gives
  friend bool operator==(const SuggestedAction&, const SuggestedAction&) = default;
};

template <class V>
void describe(V& v, SuggestedAction& r) {
  v.record("SuggestedAction");
  v(codec::field("label", r.label));
  v(codec::field("action", r.action));
}

// At most three actions: one pair of enclosing brackets dropped, pieces split at "|", each
// "label => action" or a bare label; empty sides and repeated labels skipped.
std::vector<SuggestedAction> parse_suggested_actions(std::string_view text);
// The actions of a card whose `suggested_actions` the card reader already cut at "|": the pieces
// joined again, so a bracketed list reads as it was written.
std::vector<SuggestedAction> parse_suggested_actions(const std::vector<std::string>& pieces);

}  // namespace tavrin::decisions
