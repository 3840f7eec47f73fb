/*
 * Builds the slug byte by byte in one pass, then strips a trailing dash.
 */
#include "decisions/money_round/slugify_ascii.h"
#include "text/case.h"

namespace tavrin::decisions {

std::string slugify_ascii(std::string_view text) {
  std::string slug;
  for (unsigned char c : text) {
    char out = '-';
    if (c >= 'A' && c <= 'Z')
      out = text::ascii_lower(static_cast<char>(c));
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')
      out = static_cast<char>(c);
    // Drops a dash at the start or after another, so "a..b" gives "a-b".
    if (out == '-' && (slug.empty() || slug.back() == '-')) continue;
    slug.push_back(out);
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  return slug;
}

}  // namespace tavrin::decisions
