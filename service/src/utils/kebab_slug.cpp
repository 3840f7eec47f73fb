/*
 * Checks a slug's shape first, then its bytes; parsing copies the text only after it passes.
 */
#include "utils/kebab_slug.h"

#include "text/trim.h"

namespace tavrin::utils {

bool is_kebab_slug(std::string_view s) {
  // Emptiness is tested first because front and back need a non-empty view.
  if (s.empty() || s.size() > 64 || s.front() == '-' || s.back() == '-') return false;
  if (s.find("--") != std::string_view::npos) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

std::optional<std::string> parse_kebab_slug(std::string_view text) {
  const std::string_view t = text::trim(text);
  if (!is_kebab_slug(t)) return std::nullopt;
  return std::string(t);
}

}  // namespace tavrin::utils
