// How many question cards of the vault mention a text: for the round scheduler, which counts the
// cards its rounds asked. Favour cards ("kind: favour") never count.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace tavrin::services {

// `count` plus one when the card at `entry` (below `vault`) holds `text` and not "kind: favour"
// anywhere; unchanged when it cannot be read as UTF-8 (a folder, a FIFO, a link, too large).
std::size_t question_card_mentions(std::size_t count, const std::filesystem::path& vault,
                                   const std::filesystem::directory_entry& entry, std::string_view text);

// Over every entry of every "Registry/<identity>/questions" folder of the vault; folders that
// cannot be listed are passed over.
std::size_t count_question_cards_mentioning(const std::filesystem::path& vault, std::string_view text);

}  // namespace tavrin::services
