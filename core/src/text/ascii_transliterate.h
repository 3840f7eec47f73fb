// Plain-ASCII forms of text in any script, for names that become slugs and folder names
// ("Ärlig" gives "Arlig", "東京" gives "dong jing"), by ICU's fixed transliteration rules so the
// result is the same on every machine.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::text {

// `s` with each character outside ASCII replaced by its closest ASCII form. A character with
// none comes back as it was and bytes that are not valid UTF-8 as U+FFFD, so a caller that
// keeps only ASCII treats both as separators.
std::string to_ascii_transliteration(std::string_view s);

}  // namespace tavrin::text
