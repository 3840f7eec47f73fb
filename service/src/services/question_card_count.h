// How many question cards of the vault mention a text: for the round scheduler, which counts the
// cards its rounds asked. Favour cards ("kind: favour") never count.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>

namespace tavrin::services {

// Over every entry of every "Registry/<identity>/questions" folder of the vault; folders that
// cannot be listed are passed over.
std::size_t count_question_cards_mentioning(const std::filesystem::path& vault, std::string_view text);

// Calls `visit` with the text of each readable card (UTF-8, read beneath the vault without
// following links, at most 16 MiB), in listing order, until it returns true; whether it did.
bool find_question_card(const std::filesystem::path& vault,
                        const std::function<bool(std::string_view)>& visit);

}  // namespace tavrin::services
