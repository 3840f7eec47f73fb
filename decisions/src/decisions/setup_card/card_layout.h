// The set-up card's layout: exactly one blank line between its closing fence and its body.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::decisions {

// "---\n", the frontmatter without line feeds at its ends, "\n---\n\n" and the body without
// leading line feeds. None when the card has no frontmatter.
std::optional<std::string> card_tidy_layout(std::string_view card);

}  // namespace tavrin::decisions
