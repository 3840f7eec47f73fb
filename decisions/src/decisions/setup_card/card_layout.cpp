/*
 * Splits the card at its fences and joins it again with an extra line feed before the body.
 */
#include "decisions/setup_card/card_layout.h"

#include "decisions/card_frontmatter/card_frontmatter.h"

namespace tavrin::decisions {
std::optional<std::string> card_tidy_layout(std::string_view card) {
  auto split = card_split_frontmatter(card);
  if (!split) return std::nullopt;
  return card_assemble(split->frontmatter, "\n", split->body);
}

}  // namespace tavrin::decisions
