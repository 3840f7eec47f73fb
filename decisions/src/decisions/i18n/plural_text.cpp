#include "decisions/i18n/plural_text.h"

#include <fmt/core.h>

#include "decisions/i18n/catalog_table.h"
#include "decisions/i18n/plural_rules.h"

namespace tavrin::decisions {

std::string fill_placeholders(std::string_view text, const std::vector<PlaceholderPair>& pairs) {
  std::string out(text);
  for (const auto& [name, value] : pairs) {
    const std::string mark = "{" + name + "}";
    std::string next;
    std::size_t from = 0;
    for (std::size_t at; (at = out.find(mark, from)) != std::string::npos; from = at + mark.size()) {
      next.append(out, from, at - from);
      next += value;
    }
    next.append(out, from);
    out = std::move(next);
  }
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
  std::vector<PlaceholderPair> all = pairs;
  // The count goes last, so a "{count}" inside a caller's value is filled too.
  all.emplace_back("count", std::string(count_text));
  return fill_placeholders(*text, all);
}

std::string plural_count_text(std::string_view catalog, std::string_view base_key, std::int64_t count,
                              const std::vector<PlaceholderPair>& pairs, const UiLocale& locale) {
  return plural_text(catalog, base_key, fmt::format("{}", count), count, pairs, locale);
}

}  // namespace tavrin::decisions
