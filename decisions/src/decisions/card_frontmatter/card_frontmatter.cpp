#include "decisions/card_frontmatter/card_frontmatter.h"

#include <algorithm>

#include <unicode/utf8.h>

#include "text/char_class.h"
#include "text/frontmatter_split.h"
#include "text/trim.h"

namespace tavrin::decisions {
namespace {

// The first character of `s` (a negative value for a byte that is not UTF-8).
int32_t first_char(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  int32_t i = 0;
  UChar32 c;
  U8_NEXT(p, i, static_cast<int32_t>(s.size()), c);
  return c;
}

bool starts_with_white_space(std::string_view s) {
  if (s.empty()) return false;
  int32_t c = first_char(s);
  return c >= 0 && text::is_white_space(static_cast<char32_t>(c));
}

bool is_key_text(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const int32_t length = static_cast<int32_t>(s.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(p, i, length, c);
    if (c == '-' || c == '_') continue;
    if (c < 0 ||
        !(text::is_alphabetic(static_cast<char32_t>(c)) || text::is_numeric(static_cast<char32_t>(c))))
      return false;
  }
  return true;
}

// Whether `s` holds a double quote not escaped by a backslash.
bool has_unescaped_quote(std::string_view s) {
  bool escaped = false;
  for (char c : s) {
    if (escaped) {
      escaped = false;
    } else if (c == '\\') {
      escaped = true;
    } else if (c == '"') {
      return true;
    }
  }
  return false;
}

std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t pos = 0;
  for (std::size_t hit; (hit = s.find(from, pos)) != std::string_view::npos; pos = hit + from.size()) {
    out.append(s.substr(pos, hit - pos));
    out.append(to);
  }
  out.append(s.substr(pos));
  return out;
}

}  // namespace

std::string card_assemble(std::string_view frontmatter, std::string_view gap, std::string_view body) {
  while (frontmatter.starts_with('\n')) frontmatter.remove_prefix(1);
  while (frontmatter.ends_with('\n')) frontmatter.remove_suffix(1);
  while (body.starts_with('\n')) body.remove_prefix(1);
  std::string out = "---\n";
  out.append(frontmatter).append("\n---\n").append(gap).append(body);
  return out;
}

namespace {

struct CardParts {
  std::string_view frontmatter, body;
};

// card_split_frontmatter's parts, as views of `text`.
std::optional<CardParts> card_parts(std::string_view text) {
  auto span = text::find_frontmatter(text, {.byte_order_mark = false,
                                            .open = text::FenceLine::prefix,
                                            .close_ends_text = true,
                                            .adjacent_fences = true});
  if (!span) return std::nullopt;
  // The frontmatter keeps what stands after "---" on the opening line, except a bare line feed.
  const std::size_t start = text.substr(3).starts_with('\n') ? 4 : 3;
  return CardParts{text.substr(start, span->close - start), text.substr(span->body)};
}

}  // namespace

std::optional<SplitCard> card_split_frontmatter(std::string_view text) {
  const auto parts = card_parts(text);
  if (!parts) return std::nullopt;
  return SplitCard{std::string(parts->frontmatter), std::string(parts->body)};
}

std::vector<std::string_view> frontmatter_lines(std::string_view frontmatter) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < frontmatter.size()) {
    std::size_t lf = frontmatter.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back(frontmatter.substr(start));
      break;
    }
    std::string_view line = frontmatter.substr(start, lf - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = lf + 1;
  }
  return lines;
}

std::optional<std::string_view> frontmatter_line_key(std::string_view line) {
  if (line.empty() || starts_with_white_space(line)) return std::nullopt;
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string_view key = line.substr(0, colon);
  if (!is_key_text(key)) return std::nullopt;
  return key;
}

ValueShape frontmatter_value_shape(std::string_view line) {
  std::size_t colon = line.find(':');
  std::string_view value =
      colon == std::string_view::npos ? std::string_view{} : text::trim(line.substr(colon + 1));
  if (value.empty()) return ValueShape::SingleLine;
  if (value.front() == '"')
    return has_unescaped_quote(value.substr(1)) ? ValueShape::SingleLine : ValueShape::OpenQuote;
  if (value.front() == '|' || value.front() == '>') return ValueShape::Block;
  return ValueShape::SingleLine;
}

std::vector<KeySpan> frontmatter_key_spans(const std::vector<std::string_view>& lines) {
  std::vector<KeySpan> spans;
  std::size_t i = 0;
  while (i < lines.size()) {
    auto key = frontmatter_line_key(lines[i]);
    if (!key) {
      ++i;
      continue;
    }
    KeySpan span{*key, i, i + 1};
    switch (frontmatter_value_shape(lines[i])) {
      case ValueShape::SingleLine:
        break;
      case ValueShape::Block:
        while (span.end < lines.size() &&
               (text::trim(lines[span.end]).empty() || starts_with_white_space(lines[span.end])))
          ++span.end;
        break;
      case ValueShape::OpenQuote:
        while (span.end < lines.size() && !has_unescaped_quote(lines[span.end])) ++span.end;
        if (span.end < lines.size()) ++span.end;  // the line that closes the quote
        break;
    }
    spans.push_back(span);
    i = span.end;
  }
  return spans;
}

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The frontmatter and body by `rules`, and what stands before the opening line (a skipped
// byte-order mark).
struct RuledSplit {
  std::string_view lead;
  SplitCard card;
};
std::optional<RuledSplit> ruled_split(std::string_view text, const text::FrontmatterRules& rules) {
  auto span = text::find_frontmatter(text, rules);
  if (!span) return std::nullopt;
  const std::string_view lead = rules.byte_order_mark && text.starts_with(kBom) ? kBom : std::string_view();
  return RuledSplit{lead,
                    {std::string(text.substr(span->frontmatter_begin, span->close - span->frontmatter_begin)),
                     std::string(text.substr(span->body))}};
}

// The value of the first `key` line, as card_frontmatter_value reads it.
std::optional<std::string> value_of(const std::vector<std::string_view>& lines,
                                    const std::vector<KeySpan>& spans, std::string_view key) {
  for (const KeySpan& span : spans) {
    if (span.key != key) continue;
    std::string_view line = lines[span.first];
    std::string_view raw = text::trim(line.substr(line.find(':') + 1));
    std::string value;
    if (raw.size() >= 2 && raw.front() == '\'' && raw.back() == '\'') {
      value = raw.substr(1, raw.size() - 2);
    } else if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') {
      value = replace_all(replace_all(raw.substr(1, raw.size() - 2), "\\\"", "\""), "\\\\", "\\");
    } else {
      value = raw;
    }
    if (value.empty()) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

std::optional<std::string> value_in(const SplitCard& split, std::string_view key) {
  const auto lines = frontmatter_lines(split.frontmatter);
  return value_of(lines, frontmatter_key_spans(lines), key);
}

// The frontmatter with each update made, as card_set_frontmatter_fields writes it.
std::string set_fields_in(const SplitCard& split, const std::vector<FieldUpdate>& fields) {
  const auto lines = frontmatter_lines(split.frontmatter);
  const auto spans = frontmatter_key_spans(lines);

  // Each old line is kept, replaced (its key line) or dropped (the rest of a replaced value).
  std::vector<std::optional<std::string>> replaced(lines.size());
  std::vector<char> dropped(lines.size(), 0);
  std::vector<std::pair<std::string_view, std::string>> appended;  // key, line
  for (const FieldUpdate& f : fields) {
    std::string line = f.key + ": " + f.value;
    const KeySpan* found = nullptr;
    for (const KeySpan& s : spans) {
      if (s.key == f.key) {
        found = &s;
        break;
      }
    }
    if (found) {
      replaced[found->first] = std::move(line);
      for (std::size_t i = found->first + 1; i < found->end; ++i) dropped[i] = 1;
      continue;
    }
    auto earlier =
        std::find_if(appended.begin(), appended.end(), [&](const auto& a) { return a.first == f.key; });
    if (earlier != appended.end()) {
      earlier->second = std::move(line);
    } else {
      appended.emplace_back(f.key, std::move(line));
    }
  }

  // Lines joined by line feeds; the trailing one goes with the end trim below.
  std::string joined;
  auto add = [&](std::string_view line) { joined.append(line).push_back('\n'); };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (dropped[i]) continue;
    add(replaced[i] ? std::string_view(*replaced[i]) : lines[i]);
  }
  for (const auto& a : appended) add(a.second);

  return card_assemble(joined, "", split.body);
}

}  // namespace

CardFrontmatterValues::CardFrontmatterValues(std::string_view text) {
  if (const auto parts = card_parts(text)) {
    lines_ = frontmatter_lines(parts->frontmatter);
    spans_ = frontmatter_key_spans(lines_);
  }
}

std::optional<std::string> CardFrontmatterValues::value(std::string_view key) const {
  return value_of(lines_, spans_, key);
}

std::optional<std::string> card_frontmatter_value(std::string_view text, std::string_view key) {
  return CardFrontmatterValues(text).value(key);
}

std::optional<std::string> card_frontmatter_value(std::string_view text, std::string_view key,
                                                  const text::FrontmatterRules& rules) {
  auto split = ruled_split(text, rules);
  if (!split) return std::nullopt;
  return value_in(split->card, key);
}

std::optional<std::string> frontmatter_text(std::string_view text, std::string_view key) {
  auto value = card_frontmatter_value(text, key);
  if (!value) return std::nullopt;
  std::string_view trimmed = text::trim(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> card_set_frontmatter_fields(std::string_view text,
                                                       const std::vector<FieldUpdate>& fields) {
  auto split = card_split_frontmatter(text);
  if (!split) return std::nullopt;
  return set_fields_in(*split, fields);
}

std::optional<std::string> card_set_frontmatter_fields(std::string_view text,
                                                       const std::vector<FieldUpdate>& fields,
                                                       const text::FrontmatterRules& rules) {
  auto split = ruled_split(text, rules);
  if (!split) return std::nullopt;
  return std::string(split->lead) + set_fields_in(split->card, fields);
}

}  // namespace tavrin::decisions
