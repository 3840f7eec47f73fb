#include "decisions/card_frontmatter/card_frontmatter.h"

#include <algorithm>
#include <cstdint>

#include <unicode/utf8.h>

#include <fmt/format.h>

#include "codec/yaml_document.h"
#include "decisions/yaml/yaml_unquote.h"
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
  auto span = text::find_frontmatter(text, kCardFrontmatter);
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

namespace {

// The rest of `line` after "key:" when it is the key's line by the card rule: the key, ":" and a
// space, a tab or the line's end.
std::optional<std::string_view> key_line_rest(std::string_view line, std::string_view key) {
  if (key.empty() || !line.starts_with(key) || line.size() == key.size() || line[key.size()] != ':')
    return std::nullopt;
  const std::string_view rest = line.substr(key.size() + 1);
  if (!rest.empty() && rest.front() != ' ' && rest.front() != '\t') return std::nullopt;
  return rest;
}

// The key `line` names by `rule`, or none.
std::optional<std::string_view> line_key(std::string_view line, KeyLineRule rule) {
  if (rule == KeyLineRule::note) return frontmatter_line_key(line);
  if (rule == KeyLineRule::bill) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    return line.substr(0, colon);
  }
  const auto key = frontmatter_line_key(line);
  if (key && key_line_rest(line, *key)) return key;
  return std::nullopt;
}

// One line of the frontmatter: its text and the line end that follows it in the file (`eol`
// for a last line without one).
struct RawLine {
  std::string_view text;
  std::string_view end;
};

// `own_last_cr`: a carriage return that ends the region is the last line's own (the region was
// cut before a CR LF), not the first half of its line end.
std::vector<RawLine> raw_lines(std::string_view region, std::string_view eol, bool own_last_cr = false) {
  std::vector<RawLine> lines;
  for (std::size_t start = 0;;) {
    const std::size_t lf = region.find('\n', start);
    RawLine line{region.substr(start, lf == std::string_view::npos ? lf : lf - start), eol};
    if (lf != std::string_view::npos) line.end = "\n";
    if (line.text.ends_with('\r') && (lf != std::string_view::npos || !own_last_cr)) {
      line.text.remove_suffix(1);
      if (lf != std::string_view::npos) line.end = "\r\n";
    }
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return lines;
}

bool indented(std::string_view line) {
  return !line.empty() && (line.front() == ' ' || line.front() == '\t');
}

bool blank(std::string_view line) {
  return text::trim(line).empty();
}

// Where the quoted text `s` (after its opening quote) closes: the offset after the closing
// quote, or none. A backslash escapes in double quotes, a doubled quote in single quotes.
std::optional<std::size_t> quote_close(std::string_view s, char quote) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (quote == '"' && s[i] == '\\') {
      ++i;
    } else if (s[i] == quote) {
      if (quote == '\'' && i + 1 < s.size() && s[i + 1] == '\'') {
        ++i;
        continue;
      }
      return i + 1;
    }
  }
  return std::nullopt;
}

// Whether only blanks or a comment follow a closing quote.
bool ends_cleanly(std::string_view after) {
  const std::string_view rest = text::trim(after);
  return rest.empty() || (rest.front() == '#' && after.size() > rest.size());
}

// The value text of a line the walk takes: after its key's ":" for a key line; else after its
// first ": ", or the whole line when it opens with a quote.
std::string_view value_text(std::string_view line, std::optional<std::string_view> key) {
  if (key) return text::trim(line.substr(key->size() + 1));
  if (line.starts_with('"') || line.starts_with('\'')) {
    // A quoted key: its value after the ":" that follows the closing quote.
    const auto close = quote_close(line.substr(1), line.front());
    if (!close || !line.substr(1 + *close).starts_with(':')) return line;
    return text::trim(line.substr(2 + *close));
  }
  const auto colon = line.find(": ");
  return colon == std::string_view::npos ? std::string_view() : text::trim(line.substr(colon + 2));
}

struct Walked {
  std::vector<WalkedKeyLine> keys;
  std::optional<std::string> refusal;
};

Walked walk_lines(const std::vector<RawLine>& lines, KeyLineRule rule) {
  Walked out;
  const auto refuse = [&](std::string_view what, std::string_view line) {
    if (!out.refusal)
      out.refusal = fmt::format("the line `{}` {}, so the card writers cannot rewrite it exactly",
                                text::trim(line).substr(0, 60), what);
  };
  for (std::size_t i = 0; i < lines.size();) {
    const std::string_view line = lines[i].text;
    if (blank(line) || line.starts_with('#') || indented(line)) {
      ++i;
      continue;
    }
    const auto key = line_key(line, rule);
    const std::string_view value = value_text(line, key);
    std::size_t end = i + 1;
    bool continues = true;  // plain values and blocks take the indented lines after them
    if (value.starts_with('"') || value.starts_with('\'')) {
      const char quote = value.front();
      if (const auto close = quote_close(value.substr(1), quote)) {
        if (!ends_cleanly(value.substr(1 + *close))) refuse("has text after its closing quote", line);
      } else {
        std::optional<std::size_t> closed;
        while (end < lines.size() && !(closed = quote_close(lines[end].text, quote))) ++end;
        if (end == lines.size()) {
          refuse("opens a quoted value that is never closed", line);
        } else {
          if (!ends_cleanly(lines[end].text.substr(*closed)))
            refuse("opens a quoted value that closes with more text after it", line);
          ++end;
        }
      }
      continues = false;
    } else if ((value.starts_with('[') || value.starts_with('{')) &&
               std::count(value.begin(), value.end(), value.front()) !=
                   std::count(value.begin(), value.end(), value.front() == '[' ? ']' : '}')) {
      refuse("opens a list or mapping that goes on over lines", line);
    }
    if (continues) {
      const bool bare = key && value.empty();
      const bool block = value.starts_with('|') || value.starts_with('>');
      for (std::size_t j = end; j < lines.size(); ++j) {
        const std::string_view l = lines[j].text;
        if (blank(l)) continue;
        if (!(indented(l) || (block && text::trim_start(l).size() != l.size()) ||
              (bare && (l == "-" || l.starts_with("- ")))))
          break;
        end = j + 1;
      }
    }
    if (key) out.keys.push_back({*key, line, i, end});
    i = end;
  }
  return out;
}

const WalkedKeyLine* first_of(const std::vector<WalkedKeyLine>& keys, std::string_view key) {
  for (const auto& k : keys)
    if (k.key == key) return &k;
  return nullptr;
}

}  // namespace

namespace {

// A value that goes on over lines as YAML reads it (a quoted text folded, a block, a plain text
// going on), or none when that is not one text.
std::optional<std::string> yaml_value(const std::vector<std::string_view>& lines,
                                      const WalkedKeyLine& found) {
  std::string snippet;
  for (std::size_t i = found.first; i < found.end; ++i) snippet.append(lines[i]).push_back('\n');
  const auto doc = codec::YamlDocument::parse(snippet);
  if (!doc || !doc->has_root()) return std::nullopt;
  const codec::YamlNode& root = doc->node(doc->root());
  if (root.kind != codec::YamlNodeKind::mapping || root.first == codec::kNoNode) return std::nullopt;
  const std::uint32_t value = doc->node(root.first).next;
  if (value == codec::kNoNode || doc->node(value).kind != codec::YamlNodeKind::scalar) return std::nullopt;
  return std::string(doc->text(doc->node(value)));
}

// A single-quoted text as YAML reads it: the quotes removed, a doubled quote read as one.
std::string single_unquoted(std::string_view quoted) {
  std::string out;
  for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
    out += quoted[i];
    if (quoted[i] == '\'' && quoted[i + 1] == '\'') ++i;
  }
  return out;
}

}  // namespace

CardFrontmatterValues::CardFrontmatterValues(std::string_view text)
    : CardFrontmatterValues(text, kCardFrontmatter, KeyLineRule::note) {}

CardFrontmatterValues::CardFrontmatterValues(std::string_view text, const text::FrontmatterRules& rules,
                                             KeyLineRule rule) {
  const auto span = text::find_frontmatter(text, rules);
  if (!span) return;
  walk(text.substr(span->frontmatter_begin, span->frontmatter_end - span->frontmatter_begin), rule);
}

CardFrontmatterValues CardFrontmatterValues::of_region(std::string_view region, KeyLineRule rule) {
  CardFrontmatterValues values;
  values.walk(region, rule);
  return values;
}

void CardFrontmatterValues::walk(std::string_view region, KeyLineRule rule) {
  const std::vector<RawLine> lines = raw_lines(region, "\n");
  keys_ = walk_lines(lines, rule).keys;
  lines_.reserve(lines.size());
  for (const RawLine& line : lines) lines_.push_back(line.text);
  rule_ = rule;
  found_ = true;
}

bool CardFrontmatterValues::has(std::string_view key) const {
  return first_of(keys_, key) != nullptr;
}

std::optional<std::string> CardFrontmatterValues::field(std::string_view key) const {
  const WalkedKeyLine* found = first_of(keys_, key);
  if (!found) return std::nullopt;
  if (found->end > found->first + 1)
    if (auto folded = yaml_value(lines_, *found)) return folded;
  const std::string_view rest = found->line.substr(found->key.size() + 1);
  if (rest.empty()) return std::nullopt;
  // A comment after the value is no part of it, as YAML reads it.
  std::string_view value = text::trim(rest);
  if (value.starts_with('"') || value.starts_with('\'')) {
    const char quote = value.front();
    if (const auto close = quote_close(value.substr(1), quote);
        close && ends_cleanly(value.substr(1 + *close))) {
      value = value.substr(0, 1 + *close);
      if (quote == '\'' && rule_ != KeyLineRule::card) return single_unquoted(value);
    }
  } else {
    for (std::size_t i = 1; i < value.size(); ++i)
      if (value[i] == '#' && (value[i - 1] == ' ' || value[i - 1] == '\t')) {
        value = text::trim(value.substr(0, i));
        break;
      }
  }
  return yaml_unquote_scalar(value);
}

std::optional<std::string> CardFrontmatterValues::value(std::string_view key) const {
  auto v = field(key);
  if (v && v->empty()) return std::nullopt;
  return v;
}

std::optional<std::string> card_frontmatter_value(std::string_view text, std::string_view key) {
  return CardFrontmatterValues(text).value(key);
}

std::optional<std::string> frontmatter_text(std::string_view text, std::string_view key) {
  auto value = card_frontmatter_value(text, key);
  if (!value) return std::nullopt;
  std::string_view trimmed = text::trim(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::vector<WalkedKeyLine> frontmatter_walk(std::string_view region, KeyLineRule rule) {
  return walk_lines(raw_lines(region, "\n"), rule).keys;
}

std::optional<std::string> frontmatter_walk_refusal(std::string_view region, KeyLineRule rule) {
  return walk_lines(raw_lines(region, "\n"), rule).refusal;
}

std::optional<std::string> card_rewrite_keys(std::string_view text, const std::vector<FieldUpdate>& fields,
                                             const std::vector<std::string_view>& removed,
                                             const text::FrontmatterRules& rules, KeyLineRule rule) {
  const auto span = text::find_frontmatter(text, rules);
  if (!span) return std::nullopt;
  // The line end the file uses, for the lines added: the one before the closing line, else the
  // opening line's.
  const std::string_view after = text.substr(span->frontmatter_end);
  const std::string_view eol =
      after.starts_with("\r\n") || (span->frontmatter_begin >= 2 && text[span->frontmatter_begin - 2] == '\r')
          ? "\r\n"
          : "\n";

  std::vector<RawLine> lines;
  if (span->close > span->frontmatter_begin)
    lines = raw_lines(text.substr(span->frontmatter_begin, span->frontmatter_end - span->frontmatter_begin),
                      eol, rules.crlf);
  const Walked walked = walk_lines(lines, rule);
  if (walked.refusal) return std::nullopt;

  // Each old line is kept, replaced (a key line) or dropped (the rest of a replaced value, a
  // later line of a key written, a key removed).
  std::vector<std::optional<std::string>> replaced(lines.size());
  std::vector<char> dropped(lines.size(), 0);
  const auto drop = [&](const WalkedKeyLine& k, std::size_t from) {
    for (std::size_t i = from; i < k.end; ++i) dropped[i] = 1;
  };
  std::vector<std::pair<std::string_view, std::string>> added;  // key, line
  for (const FieldUpdate& f : fields) {
    std::string line = f.key + ": " + f.value;
    const WalkedKeyLine* found = first_of(walked.keys, f.key);
    if (found) {
      for (const WalkedKeyLine& k : walked.keys)
        if (k.key == f.key) drop(k, &k == found ? k.first + 1 : k.first);
      replaced[found->first] = std::move(line);
      continue;
    }
    auto earlier = std::find_if(added.begin(), added.end(), [&](const auto& a) { return a.first == f.key; });
    if (earlier != added.end())
      earlier->second = std::move(line);
    else
      added.emplace_back(f.key, std::move(line));
  }
  for (const WalkedKeyLine& k : walked.keys)
    if (std::find(removed.begin(), removed.end(), k.key) != removed.end()) drop(k, k.first);

  std::vector<RawLine> kept;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (!dropped[i])
      kept.push_back({replaced[i] ? std::string_view(*replaced[i]) : lines[i].text, lines[i].end});
  // Added lines go after the last line that is not blank.
  std::size_t at = kept.size();
  while (at > 0 && text::trim(kept[at - 1].text).empty()) --at;
  std::vector<RawLine> more;
  for (const auto& a : added) more.push_back({a.second, eol});
  kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(at), more.begin(), more.end());
  std::string out(text.substr(0, span->frontmatter_begin));
  if (span->close == span->frontmatter_begin) {
    // No frontmatter lines: the closing line followed the opening one.
    for (const RawLine& l : kept) out.append(l.text).append(l.end);
    out.append(text.substr(span->close));
    return out;
  }
  // The line end before the closing line stays where it stood; with every line taken out, so
  // does the closing line.
  for (std::size_t i = 0; i < kept.size(); ++i) {
    out.append(kept[i].text);
    if (i + 1 < kept.size()) out.append(kept[i].end);
  }
  if (kept.empty()) return out.append(text.substr(span->close));
  out.append(text.substr(span->frontmatter_end));
  return out;
}

std::optional<std::string> card_rewrite_fields(std::string_view text, const std::vector<FieldUpdate>& fields,
                                               const text::FrontmatterRules& rules) {
  return card_rewrite_keys(text, fields, {}, rules, KeyLineRule::card);
}

}  // namespace tavrin::decisions
