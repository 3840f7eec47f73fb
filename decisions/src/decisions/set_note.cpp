/*
 * Turns a set's note into its summary: the file name gives the slug, and the frontmatter gives the
 * name and recipient. set_note_slug takes off the extension and, when strict, also refuses slugs
 * that are blank, reserved or shaped like a period. set_summary_from_note takes a slug from its
 * caller and looks up each field with card_frontmatter_value, which walks the note line by line
 * through next_line. Nothing is kept between calls.
 */
#include "decisions/set_note.h"

#include "text/case.h"
#include "text/trim.h"

namespace tavrin::decisions {
namespace {

// True for an empty view too, so looks_like_period settles the length before it calls this.
bool digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The next line of `text` from `pos` (without its line break); pos moves past it.
std::string_view next_line(std::string_view text, std::size_t& pos) {
  std::size_t end = text.find('\n', pos);
  std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
  pos = end == std::string_view::npos ? text.size() : end + 1;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::optional<std::string> non_empty_trimmed(const std::optional<std::string>& v) {
  if (!v) return std::nullopt;
  std::string_view t = text::trim(*v);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

}  // namespace

bool looks_like_period(std::string_view s) {
  if (s.size() != 4 && s.size() != 7) return false;
  if (!digits(s.substr(0, 4))) return false;
  if (s.size() == 4) return true;
  if (s[4] != '-') return false;
  // The length is 7 here, so exactly two characters follow the dash: "2026-07" passes on this line
  // and "2026-Q3" on the next.
  if (digits(s.substr(5))) return true;  // year and month
  return (s[5] == 'Q' || s[5] == 'q') && digits(s.substr(6));
}

bool is_reserved_set_slug(std::string_view slug) {
  std::string lower = text::to_lower(slug);
  return lower == "sets" || lower == "books";
}

std::optional<std::string> set_note_slug(std::string_view file_name, bool strict) {
  constexpr std::string_view kExt = ".md";
  // The length test also refuses a file named just ".md", which would leave an empty slug.
  if (file_name.size() <= kExt.size() || !file_name.ends_with(kExt)) return std::nullopt;
  if (file_name.front() == '.') return std::nullopt;
  std::string_view slug = file_name.substr(0, file_name.size() - kExt.size());
  if (slug.find_first_of("/\\") != std::string_view::npos) return std::nullopt;
  // A slug never begins with "." (refused above), so "." and ".." cannot reach this test.
  if (strict && (text::trim(slug).empty() || is_reserved_set_slug(slug) || looks_like_period(slug)))
    return std::nullopt;
  return std::string(slug);
}

std::optional<std::string> card_frontmatter_value(std::string_view note, std::string_view key) {
  if (note.starts_with("\xEF\xBB\xBF")) note.remove_prefix(3);
  std::size_t pos = 0;
  if (text::trim_end(next_line(note, pos)) != "---") return std::nullopt;
  while (pos < note.size()) {
    std::string_view line = next_line(note, pos);
    if (text::trim_end(line) == "---") break;
    // The key must start the line and touch its colon, so "name : x" and an indented "name: x" are
    // passed over. The size test keeps the index inside the line.
    if (!line.starts_with(key) || line.size() == key.size() || line[key.size()] != ':') continue;
    std::string_view value = text::trim(line.substr(key.size() + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    return std::string(value);
  }
  return std::nullopt;
}

SetSummary set_summary_from_note(std::string_view slug, std::string_view note) {
  SetSummary s;
  s.slug = std::string(slug);
  // A missing or blank name falls back to the slug, while a blank recipient stays none.
  s.name = non_empty_trimmed(card_frontmatter_value(note, "name")).value_or(s.slug);
  s.recipient = non_empty_trimmed(card_frontmatter_value(note, "recipient"));
  return s;
}

}  // namespace tavrin::decisions
