// Card rebuilds that the answer-card rewrites share: dropping frontmatter keys, and laying a
// card out with exactly one blank line between its closing fence and its body.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::decisions {

// The card without the lines that begin with one of `keys` and ":" (compared byte for byte at
// the line's very start; every such line), each together with the lines that carry the rest of
// its value. Laid out as card_tidy_layout does. None when the card has no frontmatter.
std::optional<std::string> card_remove_frontmatter_keys(std::string_view card,
                                                        const std::vector<std::string_view>& keys);

// "---\n", the frontmatter without line feeds at its ends, "\n---\n\n" and the body without
// leading line feeds. None when the card has no frontmatter.
std::optional<std::string> card_tidy_layout(std::string_view card);

}  // namespace tavrin::decisions
