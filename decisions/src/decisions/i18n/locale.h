// The locale a text is looked up for, the reader of locale tags as screens and the operating
// system write them (sv-FI, sv_FI, zh-Hant-TW), and the order in which catalogs are tried.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::decisions {

struct UiLocale {
  std::string language = "en";        // ASCII lower case
  std::optional<std::string> region;  // two ASCII letters in upper case, when known

  friend bool operator==(const UiLocale&, const UiLocale&) = default;
};

// Never fails: a tag with no language piece (empty, or hyphens only) gives "en". The region is
// the first two-byte piece after the language (zh-Hant-TW gives "TW", es-419 none).
UiLocale parse_locale(std::string_view tag);

// The tags to try, in order: "lang-REGION" when there is a region, "lang", then "en" unless the
// language already is "en". Which catalogs exist is not looked at.
std::vector<std::string> locale_fallback_chain(const UiLocale& locale);

}  // namespace tavrin::decisions
