// Counted texts from the catalogs ("1 card needs you", "{count} cards need you"), the filling of
// "{name}" placeholders and texts looked up with them filled.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "decisions/i18n/locale.h"

namespace tavrin::decisions {

using PlaceholderPair = std::pair<std::string, std::string>;

// Replaces every "{name}" of the text by the value of the first pair of that name, in one pass:
// a value goes in as it is, placeholders in it included; placeholders that no pair names stay
// as written.
std::string fill_placeholders(std::string_view text, const std::vector<PlaceholderPair>& pairs);

// The marker a missing text shows as: "⟦<catalog>.<key>⟧".
std::string missing_text_marker(std::string_view catalog, std::string_view key);

// The key's text for the locale (i18n_text) filled with `pairs`; when no document of the chain
// has it, the marker with the pairs not applied. Never fails.
std::string i18n_text(std::string_view catalog, std::string_view key,
                      const std::vector<PlaceholderPair>& pairs, const UiLocale& locale);

// The text of "<base_key>_<category>" (the category of `count` in the locale's language), else
// of "<base_key>_other", filled with "{count}" = `count_text` and `pairs`. When no
// document of the locale's chain has either key: "⟦<catalog>.<base_key>⟧".
std::string plural_text(std::string_view catalog, std::string_view base_key, std::string_view count_text,
                        std::int64_t count, const std::vector<PlaceholderPair>& pairs,
                        const UiLocale& locale);

// plural_text with the count written in plain decimal ("-3", no grouping).
std::string plural_count_text(std::string_view catalog, std::string_view base_key, std::int64_t count,
                              const std::vector<PlaceholderPair>& pairs, const UiLocale& locale);

}  // namespace tavrin::decisions
