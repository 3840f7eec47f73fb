/*
 * Takes a draft letter apart as text and words its greeting. The two header readers look at a
 * single line and answer none unless it carries the asked name with a value, so a caller can try
 * them line after line. Paragraph building gathers lines until a blank line or a block start
 * closes the group. The greeting rests on the display-name reader and falls back when that finds
 * no letter.
 */
#include "decisions/letters/letter_draft.h"

#include <unicode/utf8.h>

#include "decisions/money_round/money_text.h"
#include "text/case.h"
#include "text/char_class.h"
#include "text/replace.h"
#include "text/trim.h"

namespace tavrin::decisions {
namespace {

// The "#" marker has no space after it so that "##" headings match too. A number counts only with
// ". " or ") " behind it: "12) item" begins a block, while "2025 was good" and "3.x" stay running
// text.
bool begins_block(std::string_view line) {
  for (std::string_view marker : {"- ", "* ", "+ ", "> ", "#"})
    if (line.starts_with(marker)) return true;
  std::size_t digits = 0;
  while (digits < line.size() && text::is_ascii_digit(line[digits])) ++digits;
  return digits > 0 && (line.substr(digits).starts_with(". ") || line.substr(digits).starts_with(") "));
}

}  // namespace

std::optional<std::string> letter_front_matter_value(std::string_view line, std::string_view name) {
  const std::string_view trimmed = text::trim(line);
  const std::string prefix = text::to_lower(name) + ":";
  if (!text::to_lower(trimmed).starts_with(prefix)) return std::nullopt;
  // The min keeps the start within the line: substr throws past the end, and the prefix was
  // matched on a lower-cased copy whose length may differ.
  std::string_view value = text::trim(trimmed.substr(std::min(trimmed.size(), name.size() + 1)));
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    value = value.substr(1, value.size() - 2);
  return text::non_empty_trimmed(value);
}

std::optional<std::string> letter_header_value(std::string_view line, std::string_view name) {
  std::string_view trimmed = text::trim(line);
  // Stacked markers go one per turn, so "* - **to:** x" becomes "**to:** x"; bold text stays whole
  // because its second character is a star, not a space.
  while (trimmed.size() >= 2 && (trimmed.starts_with("- ") || trimmed.starts_with("* ")))
    trimmed = text::trim(trimmed.substr(2));
  const std::string lower = text::to_lower(trimmed);
  const std::string lower_name = text::to_lower(name);
  for (const std::string& prefix : {"**" + lower_name + ":**", "**" + lower_name + "**:", lower_name + ":"}) {
    if (!lower.starts_with(prefix)) continue;
    // Lower-casing may change byte lengths; the value is cut from the lower-cased line only when
    // it did not.
    const std::string_view from = lower.size() == trimmed.size() ? trimmed : std::string_view(lower);
    return text::non_empty_trimmed(from.substr(prefix.size()));
  }
  return std::nullopt;
}

std::string decode_html_entities(std::string_view text) {
  std::string s(text);
  if (s.find('&') == std::string::npos) return s;
  text::replace_all(s, "&lt;", "<");
  text::replace_all(s, "&gt;", ">");
  text::replace_all(s, "&quot;", "\"");
  text::replace_all(s, "&#39;", "'");
  // Must stay last: "&amp;lt;" is to end as "&lt;", and decoding the ampersand first would let the
  // "&lt;" step turn it into "<".
  text::replace_all(s, "&amp;", "&");
  return s;
}

std::vector<std::string> letter_paragraphs(std::string_view text) {
  std::vector<std::string> out;
  std::vector<std::pair<std::string, bool>> pending;  // line, hard break before it
  bool hard_break = false;
  const auto flush = [&] {
    std::string joined;
    for (std::size_t i = 0; i < pending.size(); ++i) {
      if (i > 0) joined += pending[i].second ? '\n' : ' ';
      joined += pending[i].first;
    }
    pending.clear();
    if (const std::string_view t = text::trim(joined); !t.empty()) out.emplace_back(t);
  };
  for (std::string_view line : split_text_lines(text)) {
    // The carriage return goes first, or it would hide a final backslash or two spaces from the
    // tests below.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line == "\\") {
      flush();
      hard_break = false;
      continue;
    }
    bool breaks_after = false;
    if (line.ends_with('\\')) {
      breaks_after = true;
      line.remove_suffix(1);
    } else if (line.size() >= 2 && line.ends_with("  ")) {
      breaks_after = true;
    }
    const std::string_view content = text::trim_chars(line, " \t");
    if (content.empty()) {
      flush();
      hard_break = false;
      continue;
    }
    if (begins_block(content)) {
      flush();
      hard_break = false;
    }
    // The flag describes the gap before this line: "a" with two final spaces, then "b", is stored
    // as (a, false), (b, true) and joined by a line feed.
    pending.emplace_back(std::string(content), hard_break);
    hard_break = breaks_after;
  }
  flush();
  return out;
}

std::optional<std::string> person_display_name(std::string_view text) {
  const std::string_view t = text::trim(text);
  if (t.empty()) return std::nullopt;
  std::size_t cut = t.size();
  for (std::string_view separator :
       {"\xC2\xB7", "|", "(", ")", ",", "\xE2\x80\x93", "\xE2\x80\x94", "/", ";", "<"})
    cut = std::min(cut, t.find(separator));
  const std::string_view name = text::trim(t.substr(0, cut));
  const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
  const auto length = static_cast<int32_t>(name.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    // U8_NEXT moves i forward itself and gives a negative c for ill-formed bytes, which fails both
    // letter tests, so such bytes are passed over.
    U8_NEXT(bytes, i, length, c);
    const bool ascii_letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (ascii_letter || (c > 0xA9 && text::is_alphabetic(static_cast<char32_t>(c)))) return std::string(name);
  }
  return std::nullopt;
}

std::string letter_greeting(std::string_view accountant_name) {
  const auto name = person_display_name(accountant_name);
  return name ? "Dear " + *name + "," : "Hello,";
}

}  // namespace tavrin::decisions
