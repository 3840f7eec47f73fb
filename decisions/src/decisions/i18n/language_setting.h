// The person's language choice as the configuration key `locale` keeps it: "sv" or
// "sv|FI,SE" (Swedish, living in Finland, then Sweden). The reader also takes a locale tag's
// hyphen form ("sv-FI", "sv_FI").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decisions/i18n/locale.h"

namespace tavrin::decisions {

struct LocaleSetting {
  std::string language;                // ISO 639-1, lower case
  std::vector<std::string> countries;  // ISO 3166-1 alpha-2, upper case, most important first, no repeats

  friend bool operator==(const LocaleSetting&, const LocaleSetting&) = default;
};

// Absent for a text that is not a setting: empty, or a language that is empty or not all
// ASCII letters (in every form, the hyphen form included).
std::optional<LocaleSetting> parse_locale_setting(std::string_view text);

// A locale text as the screens read it back (`parse_locale_tag`): the same record, its
// countries being the regions.
using ParsedLocaleTag = LocaleSetting;

// As parse_locale_setting, except that the hyphen form takes its language unchecked (trimmed and
// lower-cased, possibly empty): "s1-FI" gives s1 with FI, "-FI" an empty language with FI. The
// "|" form and the bare language must be ASCII letters.
std::optional<ParsedLocaleTag> parse_locale_tag(std::string_view text);

// The screens' locale of a read tag: its language and its first region.
UiLocale locale_from_parsed_tag(const ParsedLocaleTag& tag);

// Comma-separated country codes: trimmed, upper-cased, two ASCII letters, first occurrence
// only, in the text's order. Anything else is dropped.
std::vector<std::string> parse_country_list(std::string_view text);
// The regions of a locale text: parse_country_list.
inline std::vector<std::string> parse_region_list(std::string_view text) {
  return parse_country_list(text);
}

// "sv", or "sv|FI,SE" with countries.
std::string format_locale_setting(const LocaleSetting& setting);

struct LocaleSettingState {
  enum class Kind { chosen, not_chosen, unreadable };
  Kind kind = Kind::not_chosen;
  LocaleSetting setting;  // meaningful only when chosen

  friend bool operator==(const LocaleSettingState&, const LocaleSettingState&) = default;
};

// Unreadable when the configuration could not be read; chosen when its `locale` text reads as
// a setting; not chosen otherwise.
LocaleSettingState locale_setting_state(bool config_read, std::optional<std::string_view> locale);

}  // namespace tavrin::decisions
