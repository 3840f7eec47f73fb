// What agents are told about the person's language at the start of every round, and the check
// the `set_language` tool applies to a new choice.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "decisions/i18n/language_setting.h"

namespace tavrin::decisions {

// The Markdown paragraph on language for a round's prompt.
std::string language_instruction(const LocaleSettingState& state);

// The setting to store, or the message for the agent: a language this app does not ship (its
// catalogs' "app" tags) or a country that is not two ASCII letters. Repeated countries are
// dropped; the language is lower-cased and the countries upper-cased.
Result<LocaleSetting> validate_language_choice(std::string_view language,
                                               const std::vector<std::string>& countries);

}  // namespace tavrin::decisions
