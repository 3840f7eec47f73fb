#include "decisions/i18n/language_instruction.h"

#include <fmt/core.h>

#include <algorithm>

#include "decisions/i18n/ascii.h"
#include "decisions/i18n/catalog_table.h"
#include "text/case.h"
#include "text/trim.h"

namespace tavrin::decisions {
namespace {

constexpr std::string_view kSwitchOpening =
    "If the person asks for another language, or says they live somewhere else, call";
constexpr std::string_view kSwitchRest =
    " `set_language` with the language and their countries (the one that matters most first); the app's "
    "screens "
    "on the Mac and the phone switch with it.";

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
  return out;
}

}  // namespace

std::string language_instruction(const LocaleSettingState& state) {
  switch (state.kind) {
    case LocaleSettingState::Kind::chosen: {
      const std::string countries = state.setting.countries.empty()
                                        ? std::string("They have not said where they live.")
                                        : fmt::format("They live in {} (ISO 3166-1, the first matters most).",
                                                      joined(state.setting.countries, ", then "));
      return fmt::format(
          "**Language: `{}` (ISO 639-1) — the person chose it.** {} Write everything addressed to the person "
          "in "
          "that language: cards, notes, suggested answers, report prose, labels. A bank's own statement "
          "being in "
          "another language is not a reason to switch. {}{}",
          state.setting.language, countries, kSwitchOpening, kSwitchRest);
    }
    case LocaleSettingState::Kind::not_chosen:
      return fmt::format(
          "**Language: nobody has chosen one yet.** Write to the person in the language of their answer to "
          "the first "
          "screen. As soon as you know it, call{}",
          kSwitchRest);
    case LocaleSettingState::Kind::unreadable:
      break;
  }
  return "**Language: the setting could not be read when this session started.** Call `get_config` and read "
         "`locale` (`sv|FI` is Swedish, living in Finland; absent means nobody has chosen) before writing "
         "anything "
         "to the person, and write in that language.";
}

Result<LocaleSetting> validate_language_choice(std::string_view language,
                                               const std::vector<std::string>& countries) {
  const std::string_view given = text::trim(language);
  LocaleSetting setting;
  setting.language = text::ascii_lower(given);
  const std::vector<std::string> shipped = i18n_catalog_locales();
  if (std::find(shipped.begin(), shipped.end(), setting.language) == shipped.end())
    return fail(ErrorKind::invalid_input, fmt::format("'{}' is not a language this app ships. It ships: {}.",
                                                      given, joined(shipped, ", ")));
  for (const std::string& country : countries) {
    const std::string_view trimmed = text::trim(country);
    std::string code = text::ascii_upper(trimmed);
    if (code.size() != 2 || !i18n_ascii::all_letters(code))
      return fail(ErrorKind::invalid_input,
                  fmt::format("'{}' is not a country code. Use two letters, like FI or SE.", trimmed));
    if (std::find(setting.countries.begin(), setting.countries.end(), code) == setting.countries.end())
      setting.countries.push_back(std::move(code));
  }
  return setting;
}

}  // namespace tavrin::decisions
