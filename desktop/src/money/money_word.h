// The money screens' words: texts of the "money" catalog in the person's locale.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "decisions/i18n/plural_text.h"

namespace tavrin::desktop::money {

// The key's text filled with `pairs`; the missing-text marker when no catalog has it.
std::string money_word(std::string_view key, const decisions::UiLocale& locale,
                       const std::vector<decisions::PlaceholderPair>& pairs = {});

}  // namespace tavrin::desktop::money
