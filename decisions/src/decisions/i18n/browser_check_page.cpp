/*
 * Puts together the product site's address for one page, with a language segment in the middle
 * when the reader's locale has one. The tag is parsed first, then site_segment turns language and
 * region into a segment, testing the region-specific cases ahead of the plain table. A missing
 * tag, English or an unlisted language gives the address without a segment.
 */
#include "decisions/i18n/browser_check_page.h"

#include <array>
#include <utility>

#include "decisions/i18n/locale.h"

#ifndef QUOBEL_PRODUCT_SITE
#error "QUOBEL_PRODUCT_SITE must be defined by the build"
#endif

namespace tavrin::decisions {
namespace {

constexpr std::string_view kPage = "browser-automation-works";

// Language to the site's segment, searched in order.
constexpr std::array<std::pair<std::string_view, std::string_view>, 70> kSegments{{
    {"fi", "fi"}, {"sv", "se"}, {"de", "de"}, {"fr", "fr"}, {"es", "es"}, {"ja", "jp"}, {"he", "il"},
    {"sq", "al"}, {"zh", "cn"}, {"pt", "br"}, {"it", "it"}, {"nl", "nl"}, {"id", "id"}, {"pl", "pl"},
    {"ru", "ru"}, {"vi", "vn"}, {"ko", "kr"}, {"tr", "tr"}, {"uk", "ua"}, {"el", "gr"}, {"ar", "sa"},
    {"cs", "cz"}, {"da", "dk"}, {"ms", "my"}, {"nb", "no"}, {"hi", "in"}, {"ro", "ro"}, {"bg", "bg"},
    {"th", "th"}, {"lt", "lt"}, {"si", "lk"}, {"hr", "hr"}, {"sk", "sk"}, {"ur", "pk"}, {"hu", "hu"},
    {"sr", "rs"}, {"mk", "mk"}, {"fa", "ir"}, {"et", "ee"}, {"bn", "bd"}, {"is", "is"}, {"lv", "lv"},
    {"hy", "am"}, {"sl", "si"}, {"ne", "np"}, {"az", "az"}, {"bs", "ba"}, {"kk", "kz"}, {"af", "za"},
    {"mn", "mn"}, {"tl", "ph"}, {"be", "by"}, {"ht", "ht"}, {"ka", "ge"}, {"uz", "uz"}, {"mt", "mt"},
    {"yo", "ng"}, {"tg", "tj"}, {"mg", "mg"}, {"lo", "la"}, {"sw", "ke"}, {"km", "kh"}, {"ps", "af"},
    {"my", "mm"}, {"fo", "fo"}, {"lb", "lu"}, {"am", "et"}, {"so", "so"}, {"ln", "cd"}, {"sn", "zw"},
}};

std::optional<std::string_view> site_segment(const UiLocale& locale) {
  if (locale.language == "en") return std::nullopt;
  // Tested before the table, which knows the language alone and would answer "se" for sv-FI.
  if (locale.language == "sv" && locale.region == "FI") return "fi-sv";
  // The region decides here: zh-HK gives "tw", while zh or zh-CN goes on to the table and gives
  // "cn".
  if (locale.language == "zh" && (locale.region == "TW" || locale.region == "HK" || locale.region == "MO"))
    return "tw";
  // Segments are not language codes: "sl" gives "si", yet "si" gives "lk", so the match is on the
  // first member of the pair.
  for (const auto& [language, segment] : kSegments)
    if (language == locale.language) return segment;
  return std::nullopt;
}

}  // namespace

std::string_view product_site_base() {
  return QUOBEL_PRODUCT_SITE;
}

std::string browser_check_page_url(std::optional<std::string_view> locale_tag) {
  std::string url(product_site_base());
  url += '/';
  if (locale_tag) {
    if (auto segment = site_segment(parse_locale(*locale_tag))) {
      url += *segment;
      url += '/';
    }
  }
  url += kPage;
  return url;
}

}  // namespace tavrin::decisions
