#include "decisions/i18n/plural_text.h"

#include <algorithm>

#include <fmt/core.h>

#include "decisions/i18n/catalog_table.h"
#include "decisions/i18n/plural_rules.h"

namespace tavrin::decisions {

std::string fill_placeholders(std::string_view text, const std::vector<PlaceholderPair>& pairs) {
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (std::size_t open; (open = text.find('{', from)) != std::string_view::npos;) {
    out.append(text, from, open - from);
    const std::size_t close = text.find('}', open + 1);
    if (close == std::string_view::npos) {
      from = open;
      break;
    }
    const std::string_view name = text.substr(open + 1, close - open - 1);
    const auto pair =
        std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == name; });
    if (pair == pairs.end()) {
      // Not a placeholder of these pairs: its brace stays, and the text after it is looked at.
      out += '{';
      from = open + 1;
      continue;
    }
    // A value goes in as it is: a folder named "My {count} vault" is not filled again.
    out += pair->second;
    from = close + 1;
  }
  out.append(text, from);
  return out;
}

std::string missing_text_marker(std::string_view catalog, std::string_view key) {
  return fmt::format("⟦{}.{}⟧", catalog, key);
}

std::string i18n_text(std::string_view catalog, std::string_view key,
                      const std::vector<PlaceholderPair>& pairs, const UiLocale& locale) {
  const auto text = i18n_text(catalog, key, locale);
  return text ? fill_placeholders(*text, pairs) : missing_text_marker(catalog, key);
}

std::string plural_text(std::string_view catalog, std::string_view base_key, std::string_view count_text,
                        std::int64_t count, const std::vector<PlaceholderPair>& pairs,
                        const UiLocale& locale) {
  const std::string_view category = plural_category(locale.language, count);
  auto text = i18n_text(catalog, fmt::format("{}_{}", base_key, category), locale);
  if (!text) text = i18n_text(catalog, fmt::format("{}_other", base_key), locale);
  if (!text) return missing_text_marker(catalog, base_key);
  // The count comes first, so it is the count that fills "{count}" whatever the caller's pairs.
  std::vector<PlaceholderPair> all{{"count", std::string(count_text)}};
  all.insert(all.end(), pairs.begin(), pairs.end());
  return fill_placeholders(*text, all);
}

std::string plural_count_text(std::string_view catalog, std::string_view base_key, std::int64_t count,
                              const std::vector<PlaceholderPair>& pairs, const UiLocale& locale) {
  return plural_text(catalog, base_key, fmt::format("{}", count), count, pairs, locale);
}

}  // namespace tavrin::decisions
