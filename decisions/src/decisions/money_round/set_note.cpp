#include "decisions/money_round/set_note.h"

#include "decisions/card_frontmatter/card_frontmatter.h"
#include "decisions/money_round/books_folders.h"
#include "text/case.h"

namespace tavrin::decisions {
namespace {

bool set_digits_only(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The stem of a set note's name, or none: ends in ".md" and is longer, no leading ".", no path
// separator.
std::optional<std::string_view> set_note_stem(std::string_view file_name) {
  constexpr std::string_view kExt = ".md";
  if (file_name.size() <= kExt.size() || !file_name.ends_with(kExt)) return std::nullopt;
  if (file_name.front() == '.') return std::nullopt;
  std::string_view stem = file_name.substr(0, file_name.size() - kExt.size());
  if (stem.find_first_of("/\\") != std::string_view::npos) return std::nullopt;
  return stem;
}

}  // namespace

bool looks_like_period(std::string_view s) {
  if (s.size() != 4 && s.size() != 7) return false;
  if (!set_digits_only(s.substr(0, 4))) return false;
  if (s.size() == 4) return true;
  if (s[4] != '-') return false;
  if (set_digits_only(s.substr(5))) return true;  // year and month
  return (s[5] == 'Q' || s[5] == 'q') && set_digits_only(s.substr(6));
}

bool is_reserved_set_slug(std::string_view slug) {
  std::string lower = text::to_lower(slug);
  return lower == "sets" || lower == "books";
}

// The books folders hold the same list: a set named for an entry of the household's books would
// have that entry as its work folder.
bool money_set_name_is_reserved(std::string_view stem) {
  return books_name_is_reserved(stem);
}

std::optional<std::string> money_set_slug(std::string_view file_name) {
  const auto stem = set_note_stem(file_name);
  if (!stem || money_set_name_is_reserved(*stem) || looks_like_period(*stem)) return std::nullopt;
  return std::string(*stem);
}

std::optional<std::string> set_note_slug(std::string_view file_name, bool strict) {
  if (!strict) {
    const auto stem = set_note_stem(file_name);
    if (!stem) return std::nullopt;
    return std::string(*stem);
  }
  auto slug = money_set_slug(file_name);
  if (slug && is_reserved_set_slug(*slug)) return std::nullopt;
  return slug;
}

SetSummary set_summary_from_note(std::string_view slug, std::string_view note) {
  SetSummary s;
  s.slug = std::string(slug);
  s.name = frontmatter_text(note, "name").value_or(s.slug);
  s.recipient = frontmatter_text(note, "recipient");
  return s;
}

std::optional<SetSummary> read_money_set(std::string_view file_name, std::string_view text) {
  const auto slug = money_set_slug(file_name);
  if (!slug) return std::nullopt;
  return set_summary_from_note(*slug, text);
}

}  // namespace tavrin::decisions
