/*
 * Turns a locale tag into a language and a region, and those into the ordered list of tags to try.
 * parse_locale cleans up a copy of the tag, cuts it at the hyphens and picks out the pieces it
 * needs.
 */
#include "decisions/i18n/locale.h"

#include "text/case.h"
#include "text/trim.h"

namespace tavrin::decisions {

UiLocale parse_locale(std::string_view tag) {
  std::string text(text::trim(tag));
  for (char& c : text)
    if (c == '_') c = '-';

  // The pieces are views into `text`, so `text` must stay unchanged for as long as they are read.
  std::vector<std::string_view> pieces;
  std::string_view rest = text;
  for (;;) {
    const std::size_t dash = rest.find('-');
    pieces.push_back(rest.substr(0, dash));
    if (dash == std::string_view::npos) break;
    rest.remove_prefix(dash + 1);
  }

  UiLocale locale;
  std::size_t i = 0;
  while (i < pieces.size() && pieces[i].empty()) ++i;
  if (i == pieces.size()) return locale;
  locale.language = text::ascii_lower(pieces[i]);
  for (++i; i < pieces.size(); ++i) {
    // Length alone decides: de-1996-CH passes over 1996 and takes CH.
    if (pieces[i].size() == 2) {
      locale.region = text::ascii_upper(pieces[i]);
      break;
    }
  }
  return locale;
}

std::vector<std::string> locale_fallback_chain(const UiLocale& locale) {
  std::vector<std::string> chain;
  if (locale.region) chain.push_back(locale.language + "-" + *locale.region);
  chain.push_back(locale.language);
  if (locale.language != "en") chain.emplace_back("en");
  return chain;
}

}  // namespace tavrin::decisions
