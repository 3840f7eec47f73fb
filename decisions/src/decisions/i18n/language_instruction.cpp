/*
 * Turns the stored language state into a paragraph for agents, and checks a new choice before it
 * becomes a setting. The paragraph is put together from embedded texts, with the same switch text
 * added whether or not a language has been chosen. The check works on trimmed input, stops at the
 * first fault and returns a message that quotes what was given.
 */
#include "decisions/i18n/language_instruction.h"

#include <fmt/core.h>

#include <algorithm>

#include "decisions/i18n/ascii.h"
#include "decisions/i18n/catalog_table.h"
#include "text/case.h"
#include "text/trim.h"
#include "texts/embedded_texts.h"

namespace tavrin::decisions {
namespace {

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
      // The countries become a sentence of their own first, because the outer text has one slot
      // for either form. FI and SE are joined as "FI, then SE", which keeps their order of
      // importance visible.
      const std::string countries =
          state.setting.countries.empty()
              ? std::string(texts::language_no_countries())
              : fmt::format(fmt::runtime(texts::language_countries()),
                            fmt::arg("countries", joined(state.setting.countries, ", then ")));
      // fmt::runtime is needed because the text is not a compile-time constant. Its placeholders
      // are therefore matched only when this runs, and a name without an argument here makes fmt
      // throw.
      return fmt::format(fmt::runtime(texts::language_chosen()), fmt::arg("language", state.setting.language),
                         fmt::arg("countries", countries), fmt::arg("switch", texts::language_switch()));
    }
    case LocaleSettingState::Kind::not_chosen:
      return fmt::format(fmt::runtime(texts::language_not_chosen()),
                         fmt::arg("switch", texts::language_switch()));
    case LocaleSettingState::Kind::unreadable:
      break;
  }
  return std::string(texts::language_unreadable());
}

Result<LocaleSetting> validate_language_choice(std::string_view language,
                                               const std::vector<std::string>& countries) {
  // `given` keeps the caller's spelling for the message, while the lower-cased copy is the one
  // compared and stored.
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
    // The size is in bytes and is taken after trimming, so " se " passes and a blank entry is
    // refused as ''.
    if (code.size() != 2 || !i18n_ascii::all_letters(code))
      return fail(ErrorKind::invalid_input,
                  fmt::format("'{}' is not a country code. Use two letters, like FI or SE.", trimmed));
    // Compared after upper-casing, so "fi" and "FI" are one country, and the first mention sets
    // its place.
    if (std::find(setting.countries.begin(), setting.countries.end(), code) == setting.countries.end())
      setting.countries.push_back(std::move(code));
  }
  return setting;
}

}  // namespace tavrin::decisions
