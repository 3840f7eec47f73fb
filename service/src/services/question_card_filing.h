// Question cards filed in the person's tree: the cards' folders are read-only inside a round's
// sandbox, so a round's tools hand a card's text to the service, which files it here after the
// same checks every card passes. Only a card can reach those folders this way: a Markdown file
// with a card's frontmatter, named as the take-back would take it, never a link, a folder or
// anything else git or an engine would act on.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace tavrin::services {

// A card is a few lines; a bigger file is not one an agent or the app wrote.
inline constexpr std::size_t kQuestionCardLimit = std::size_t{4} << 20;

enum class CardFiling {
  new_card,  // made exclusively: false when the name is taken
  replace,   // an existing card rewritten in place, its permission bits kept
};

// Files `text` as the card `card`, which must be "<registry>/<identity>/questions/<name>.md"
// (no "..", no link on the way, in no folder closed to agents), with a name the take-back would
// hand back; `text` valid UTF-8 without NUL, within kQuestionCardLimit, opening with a card's
// frontmatter. A new card's folder is made when its identity's folder exists; a replaced one
// must be a regular file. Refusals are ErrorKind::invalid_input and say why; the caller holds
// the card's utils::NoteWriteLock when it read the card first.
Result<bool> file_question_card(const std::filesystem::path& registry, const std::filesystem::path& card,
                                std::string_view text, CardFiling how);

}  // namespace tavrin::services
