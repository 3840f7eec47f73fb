/*
 * Fixes the catalog to "money", so callers pass just a key, locale and pairs.
 */
#include "money/money_word.h"

namespace tavrin::desktop::money {

std::string money_word(std::string_view key, const decisions::UiLocale& locale,
                       const std::vector<decisions::PlaceholderPair>& pairs) {
  return decisions::i18n_text("money", key, pairs, locale);
}

}  // namespace tavrin::desktop::money
