/*
 * Reads and writes the `locale` text and sorts the configuration into its three states. The
 * setting reader and the screens' tag reader share one parser and differ only in how strictly the
 * hyphen form's language is checked. Bad countries are dropped quietly, whereas a bad language
 * rejects the whole text.
 */
#include "decisions/i18n/language_setting.h"

#include <algorithm>

#include "decisions/i18n/ascii.h"
#include "text/case.h"
#include "text/trim.h"

namespace tavrin::decisions {

namespace {

// `check_hyphen_language`: whether the hyphen form's language must be letters too.
std::optional<LocaleSetting> parse_setting(std::string_view text, bool check_hyphen_language) {
  // The views taken below point into this copy, so it must outlive them and must not change after
  // the underscores are replaced.
  std::string setting(text::trim(text));
  if (setting.empty()) return std::nullopt;
  std::replace(setting.begin(), setting.end(), '_', '-');

  std::string_view language_part = setting;
  std::optional<std::string_view> countries_text;
  std::size_t split = setting.find('|');
  // A "|" takes precedence: "fi|SE-FI" is split there, and "SE-FI" is then dropped as a country
  // for not being two letters.
  const bool hyphen_form = split == std::string::npos && setting.find('-') != std::string::npos;
  // Splits at the first hyphen, so "zh-Hant-TW" leaves "Hant-TW" as its country text; that is no
  // two-letter code, and the result is zh without countries.
  if (hyphen_form) split = setting.find('-');
  if (split != std::string::npos) {
    language_part = std::string_view(setting).substr(0, split);
    countries_text = std::string_view(setting).substr(split + 1);
  }

  LocaleSetting out;
  out.language = text::ascii_lower(text::trim(language_part));
  // The setting holds the hyphen form to the same check as the others: without it "-FI" would
  // read as a chosen setting with an empty language, and agents would be told to write in "".
  // The screens' tag reader takes it as written.
  const bool checked = !hyphen_form || check_hyphen_language;
  if (checked && (out.language.empty() || !i18n_ascii::all_letters(out.language))) return std::nullopt;
  if (countries_text) out.countries = parse_country_list(*countries_text);
  return out;
}

}  // namespace

std::optional<LocaleSetting> parse_locale_setting(std::string_view text) {
  return parse_setting(text, true);
}

std::optional<ParsedLocaleTag> parse_locale_tag(std::string_view text) {
  return parse_setting(text, false);
}

UiLocale locale_from_parsed_tag(const ParsedLocaleTag& tag) {
  UiLocale out;
  out.language = tag.language;
  // Without countries the region stays unset, which differs from an empty one.
  if (!tag.countries.empty()) out.region = tag.countries.front();
  return out;
}

std::vector<std::string> parse_country_list(std::string_view text) {
  std::vector<std::string> countries;
  for (;;) {
    // With no comma left, substr(0, npos) takes the whole remainder, so the last item needs no
    // separate step.
    const std::size_t comma = text.find(',');
    std::string code = text::ascii_upper(text::trim(text.substr(0, comma)));
    if (code.size() == 2 && i18n_ascii::all_letters(code) &&
        std::find(countries.begin(), countries.end(), code) == countries.end())
      countries.push_back(std::move(code));
    // Must come before remove_prefix: npos + 1 wraps to 0, so nothing would be removed and the
    // loop would not end.
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return countries;
}

std::string format_locale_setting(const LocaleSetting& setting) {
  std::string out = setting.language;
  for (std::size_t i = 0; i < setting.countries.size(); ++i) {
    // The first country follows "|" and later ones ",", so a setting without countries is the bare
    // language.
    out += i == 0 ? '|' : ',';
    out += setting.countries[i];
  }
  return out;
}

LocaleSettingState locale_setting_state(bool config_read, std::optional<std::string_view> locale) {
  if (!config_read) return {LocaleSettingState::Kind::unreadable, {}};
  if (locale) {
    // A text that is present but does not read as a setting falls through to not_chosen, not to
    // unreadable.
    if (auto setting = parse_locale_setting(*locale))
      return {LocaleSettingState::Kind::chosen, std::move(*setting)};
  }
  return {LocaleSettingState::Kind::not_chosen, {}};
}

}  // namespace tavrin::decisions
