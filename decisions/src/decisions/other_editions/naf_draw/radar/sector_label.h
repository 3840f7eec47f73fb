// The names the radar writes beside its wedges.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace tavrin::decisions {

// Every word's first character in upper case and the rest in lower case, by full Unicode case
// mapping (one character may become several); White_Space characters separate words and are
// copied. "ÉTÉ hiver" gives "Été Hiver".
std::string title_case_words(std::string_view text);

// The label of a sector: the first of the scheme words' (key, label) pairs with this key;
// else the fixed label of a growth sector ("partner_sales" is "Partner sales"); else the key
// with "_" as spaces, title-cased ("word_of_mouth" is "Word Of Mouth").
std::string radar_kind_label(std::string_view sector,
                             std::span<const std::pair<std::string, std::string>> scheme_sector_labels);

// The caption under a sector's name: the scheme's sector description with this key; else the
// fixed caption of a growth sector; else empty.
std::string radar_sector_caption(std::string_view sector,
                                 std::span<const std::pair<std::string, std::string>> scheme_sector_captions);

}  // namespace tavrin::decisions
