/*
 * Turns sector keys into the text shown for them, with earlier sources winning. Both lookups scan
 * the scheme's pairs first and then a table of fixed keys, comparing keys byte for byte. A label
 * falls back to the key itself, run through title_case_words, while a caption falls back to an
 * empty string.
 */
#include "decisions/other_editions/naf_draw/radar/sector_label.h"

#include <unicode/utf8.h>

#include "text/case.h"
#include "text/trim.h"

namespace tavrin::decisions {

std::string title_case_words(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  bool word_start = true;
  int32_t i = 0;
  while (i < length) {
    const int32_t at = i;
    UChar32 c;
    // Moves i past one whole character, or past the malformed bytes, with c then negative; the
    // slice from at to i is what gets copied or cased.
    U8_NEXT(p, i, length, c);
    const std::string_view bytes =
        text.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(i - at));
    if (c >= 0 && text::is_white_space(static_cast<char32_t>(c))) {
      out += bytes;
      word_start = true;
      continue;
    }
    // A byte that is not UTF-8 has no case and is copied as it is.
    if (c < 0) {
      out += bytes;
    } else {
      out += word_start ? text::to_upper(bytes) : text::to_lower(bytes);
    }
    // Anything but white space ends the start of a word, punctuation included: "a-b" gives "A-b".
    word_start = false;
  }
  return out;
}

std::string radar_kind_label(std::string_view sector,
                             std::span<const std::pair<std::string, std::string>> scheme_sector_labels) {
  for (const auto& [key, label] : scheme_sector_labels)
    if (key == sector) return label;
  static constexpr std::pair<std::string_view, std::string_view> kFixed[] = {
      {"team", "Team"},           {"paid", "Paid"},
      {"brand", "Brand"},         {"organic", "Organic"},
      {"channel", "Channel"},     {"audience", "Audience"},
      {"referrals", "Referrals"}, {"partner_sales", "Partner sales"},
  };
  for (const auto& [key, label] : kFixed)
    if (key == sector) return std::string(label);
  std::string spaced(sector);
  // Each underscore becomes its own space, so "a__b" keeps two spaces between the words.
  for (char& c : spaced)
    if (c == '_') c = ' ';
  return title_case_words(spaced);
}

std::string radar_sector_caption(
    std::string_view sector, std::span<const std::pair<std::string, std::string>> scheme_sector_captions) {
  for (const auto& [key, caption] : scheme_sector_captions)
    if (key == sector) return caption;
  static constexpr std::pair<std::string_view, std::string_view> kFixed[] = {
      {"team", "Everyone’s own relationships"}, {"paid", "You buy reach"},
      {"organic", "People find you"},           {"audience", "Your list and followers"},
      {"referrals", "Customers bring friends"}, {"partner_sales", "Companies sell you, for a cut"},
  };
  for (const auto& [key, caption] : kFixed)
    if (key == sector) return std::string(caption);
  // Reached by "brand" too, which has a fixed label but no fixed caption.
  return {};
}

}  // namespace tavrin::decisions
