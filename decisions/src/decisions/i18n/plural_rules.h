// The plural category of a whole count in a language: the suffix ("zero", "one", "two", "few",
// "many" or "other") of the catalog key that holds the counted text.
#pragma once

#include <cstdint>
#include <string_view>

namespace tavrin::decisions {

// `language` as UiLocale holds it (ASCII lower case); only the count's absolute value counts.
// A language without a rule of its own gets "one" for 1 and "other" otherwise.
std::string_view plural_category(std::string_view language, std::int64_t count);

}  // namespace tavrin::decisions
