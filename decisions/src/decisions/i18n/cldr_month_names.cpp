/*
 * Finds a language's month names by binary search, which needs the table sorted by language code.
 * lower_bound may land on the next greater code, so the match is checked before its address is
 * returned.
 */
#include "decisions/i18n/cldr_month_names.h"

#include <algorithm>

namespace tavrin::decisions {

const CldrMonthNames* cldr_month_names(std::string_view language) {
  const auto table = cldr_month_names_table();
  auto found =
      std::lower_bound(table.begin(), table.end(), language,
                       [](const CldrMonthNames& names, std::string_view l) { return names.language < l; });
  if (found == table.end() || found->language != language) return nullptr;
  return &*found;
}

}  // namespace tavrin::decisions
