#include "decisions/question_cards/question_cards.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "codec/yaml_alike.h"
#include "codec/yaml_document.h"
#include "decisions/card_frontmatter/card_frontmatter.h"
#include "decisions/card_frontmatter/field_values.h"
#include "decisions/yaml/yaml_unquote.h"
#include "text/case.h"
#include "text/trim.h"

namespace tavrin::decisions {
namespace {

// The frontmatter's text by the card rule; none when the text has none.
std::optional<std::string_view> card_frontmatter(std::string_view text) {
  const auto span = text::find_frontmatter(text, kQuestionCardFrontmatter);
  if (!span) return std::nullopt;
  return text.substr(span->frontmatter_begin, span->frontmatter_end - span->frontmatter_begin);
}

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

// A card's frontmatter lines and the key lines the walk finds in them.
struct WalkedCard {
  std::vector<RawLine> lines;
  std::vector<WalkedKeyLine> keys;
};

WalkedCard walk_card(std::string_view region) {
  WalkedCard card{raw_lines(region, "\n"), {}};
  card.keys = walk_lines(card.lines, KeyLineRule::card).keys;
  return card;
}

// A value that goes on over lines as YAML reads it (a quoted text folded, a block, a plain text
// going on), or none when that is not one text.
std::optional<std::string> yaml_value(const WalkedCard& card, const WalkedKeyLine& found) {
  std::string snippet;
  for (std::size_t i = found.first; i < found.end; ++i) snippet.append(card.lines[i].text).push_back('\n');
  const auto doc = codec::YamlDocument::parse(snippet);
  if (!doc || !doc->has_root()) return std::nullopt;
  const codec::YamlNode& root = doc->node(doc->root());
  if (root.kind != codec::YamlNodeKind::mapping || root.first == codec::kNoNode) return std::nullopt;
  const std::uint32_t value = doc->node(root.first).next;
  if (value == codec::kNoNode || doc->node(value).kind != codec::YamlNodeKind::scalar) return std::nullopt;
  return std::string(doc->text(doc->node(value)));
}

// The value of the first line of `key`: unquoted from its line, or as YAML reads it when it goes
// on over lines; none without such a line, or when nothing follows its colon and no text does
// ("key:" heads a list the reader does not read).
std::optional<std::string> card_field(const WalkedCard& card, std::string_view key) {
  const WalkedKeyLine* found = first_of(card.keys, key);
  if (!found) return std::nullopt;
  if (found->end > found->first + 1)
    if (auto folded = yaml_value(card, *found)) return folded;
  const std::string_view rest = found->line.substr(key.size() + 1);
  if (rest.empty()) return std::nullopt;
  // A comment after the value is no part of it, as YAML reads it.
  std::string_view value = text::trim(rest);
  if (value.starts_with('"')) {
    if (const auto close = quote_close(value.substr(1), '"'); close && ends_cleanly(value.substr(1 + *close)))
      value = value.substr(0, 1 + *close);
  } else if (!value.starts_with('\'')) {
    for (std::size_t i = 1; i < value.size(); ++i)
      if (value[i] == '#' && (value[i - 1] == ' ' || value[i - 1] == '\t')) {
        value = text::trim(value.substr(0, i));
        break;
      }
  }
  return yaml_unquote_scalar(value);
}

// Length of the character at `i` and its code point when card_quote_string writes it as an
// escape (a control character, a line or paragraph separator, a byte-order mark, a
// noncharacter); 0 otherwise, and for a byte that does not begin a UTF-8 character.
std::size_t escaped_char(std::string_view s, std::size_t i, char32_t& code) {
  const auto b = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
  const unsigned c = b(0);
  const auto tail = [&](std::size_t k) { return (b(k) & 0xC0u) == 0x80u; };
  std::size_t length = 0;
  if (c < 0x80) {
    code = c;
    length = 1;
  } else if (c >= 0xC2 && c < 0xE0 && tail(1)) {
    code = ((c & 0x1Fu) << 6) | (b(1) & 0x3Fu);
    length = 2;
  } else if (c >= 0xE0 && c < 0xF0 && tail(1) && tail(2)) {
    code = ((c & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
    length = 3;
  } else if (c >= 0xF0 && c < 0xF5 && tail(1) && tail(2) && tail(3)) {
    code = ((c & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) | (b(3) & 0x3Fu);
    length = 4;
  } else {
    return 0;
  }
  const bool control = code < 0x20 || (code >= 0x7F && code <= 0x9F);
  const bool separator = code == 0x2028 || code == 0x2029 || code == 0xFEFF;
  const bool noncharacter = (code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFEu) == 0xFFFEu;
  return control || separator || noncharacter ? length : 0;
}

std::optional<std::string> non_empty(std::optional<std::string> v) {
  if (v && v->empty()) return std::nullopt;
  return v;
}

// The keys of a card that the app or the service reads as text.
constexpr std::array<std::string_view, 20> kCardReadKeys = {
    "slug",         "question",     "status",         "kind",         "period",
    "books",        "asked_by",     "asked_at",       "note",         "suggested_actions",
    "answer",       "review",       "about",          "answered_by",  "answered_at",
    "dismissed_by", "dismissed_at", "dismiss_reason", "picked_up_at", "studio"};

// The card reader's values of the keys it reads and of `more`.
std::vector<WalkedValue> card_walked_values(std::string_view region,
                                            const std::vector<FieldUpdate>& more = {}) {
  const WalkedCard card = walk_card(region);
  std::vector<WalkedValue> out;
  for (std::string_view key : kCardReadKeys) out.push_back({key, card_field(card, key)});
  for (const FieldUpdate& f : more)
    if (std::ranges::find(out, std::string_view(f.key), &WalkedValue::key) == out.end())
      out.push_back({f.key, card_field(card, f.key)});
  return out;
}

// A frontmatter as YAML readers of the file read it: with the line break before the closing
// fence, which the region leaves out (a block at its end keeps its last line break).
Result<codec::YamlAlikeMapping> read_region_alike(std::string_view region) {
  if (region.empty() || region.ends_with('\n')) return codec::read_yaml_mapping_alike(region);
  return codec::read_yaml_mapping_alike(std::string(region) + "\n");
}

std::size_t line_number_at(std::string_view text, std::size_t at) {
  return 1 + static_cast<std::size_t>(
                 std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
}

// The marks a check line may lead with, by kind; U+FE0F may follow any of them.
constexpr std::array<std::string_view, 3> kFailMarks = {"\u26D4", "\u2717", "\u26A0"};
constexpr std::array<std::string_view, 2> kPassMarks = {"\u2713", "\u2714"};
constexpr std::string_view kVariation = "\uFE0F";

std::optional<std::string_view> leading_mark(std::string_view s) {
  for (auto m : kFailMarks)
    if (s.starts_with(m)) return m;
  for (auto m : kPassMarks)
    if (s.starts_with(m)) return m;
  if (s.starts_with(kVariation)) return kVariation;
  return std::nullopt;
}

}  // namespace

std::optional<QuestionKind> parse_question_kind(std::optional<std::string_view> word) {
  if (!word) return std::nullopt;
  const std::string_view w = text::trim(*word);
  static constexpr std::array<std::pair<std::string_view, QuestionKind>, 8> kinds = {{
      {"login", QuestionKind::login},
      {"judgment", QuestionKind::judgment},
      {"setup", QuestionKind::setup},
      {"missing-doc", QuestionKind::missing_doc},
      {"allocation", QuestionKind::allocation},
      {"favour", QuestionKind::favour},
      {"payment", QuestionKind::payment},
      {"photos", QuestionKind::photos},
  }};
  for (const auto& [name, kind] : kinds)
    if (w == name) return kind;
  return std::nullopt;
}

std::optional<QuestionCard> parse_question_card(std::string_view text) {
  const auto frontmatter = card_frontmatter(text);
  if (!frontmatter) return std::nullopt;
  const WalkedCard lines = walk_card(*frontmatter);
  auto slug = card_field(lines, "slug");
  if (!slug) return std::nullopt;
  QuestionCard card;
  card.slug = std::string(text::trim(*slug));
  if (card.slug.empty()) return std::nullopt;
  card.question = card_field(lines, "question").value_or("");
  card.status = card_field(lines, "status").value_or("");
  card.kind = card_field(lines, "kind");
  card.period = card_field(lines, "period");
  card.books = card_field(lines, "books");
  card.asked_by = card_field(lines, "asked_by");
  card.asked_at = card_field(lines, "asked_at");
  card.note = non_empty(card_field(lines, "note"));
  if (auto actions = card_field(lines, "suggested_actions")) {
    std::size_t start = 0;
    for (;;) {
      const auto bar = actions->find('|', start);
      const auto piece =
          text::trim(std::string_view(*actions).substr(start, bar == std::string::npos ? bar : bar - start));
      if (!piece.empty()) card.suggested_actions.emplace_back(piece);
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
  }
  card.answer = non_empty(card_field(lines, "answer"));
  card.review = non_empty(card_field(lines, "review"));
  return card;
}

std::optional<std::string> question_card_value(std::string_view text, std::string_view key) {
  const auto frontmatter = card_frontmatter(text);
  if (!frontmatter) return std::nullopt;
  return card_field(walk_card(*frontmatter), key);
}

std::string card_quote_string(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    char32_t code = 0;
    const std::size_t special = escaped_char(text, i, code);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\r') {
      // Kept, so that the card holds the very words the person's record was made of.
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (special == 0) {
      out += c;
    } else if (code == 0x2028 || code == 0x2029) {
      out += code == 0x2028 ? "\\L" : "\\P";
    } else if (code <= 0xFF) {
      out += fmt::format("\\x{:02X}", static_cast<unsigned>(code));
    } else if (code <= 0xFFFF) {
      out += fmt::format("\\u{:04X}", static_cast<unsigned>(code));
    } else {
      out += fmt::format("\\U{:08X}", static_cast<unsigned>(code));
    }
    i += special > 1 ? special : 1;
  }
  out += '"';
  return out;
}

bool card_text_needs_escape(std::string_view text) {
  char32_t code = 0;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (escaped_char(text, i, code)) return true;
  return false;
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

std::optional<std::string> frontmatter_reading_problem(std::string_view region,
                                                       const std::vector<WalkedValue>& walked) {
  // The walk cuts lines at line feeds only; YAML breaks them at a carriage return too.
  for (std::size_t at = region.find('\r'); at != std::string_view::npos; at = region.find('\r', at + 1))
    if (at + 1 < region.size() && region[at + 1] != '\n' && region[at + 1] != '\r')
      return fmt::format(
          "line {} of its frontmatter holds a carriage return inside it, where YAML readers see a line "
          "break that the card and bill readers do not",
          line_number_at(region, at));
  auto mapping = read_region_alike(region);
  if (!mapping)
    return "its frontmatter is not read alike by YAML readers: " + std::string(mapping.error().outermost());
  using Kind = codec::YamlAlikeValue::Kind;
  for (const WalkedValue& walked_value : walked) {
    const codec::YamlAlikeValue yaml = mapping->value(walked_value.key);
    const std::string line = walked_value.value.value_or("");
    const std::string key(walked_value.key);
    if (yaml.kind == Kind::number && walked_value.number && yaml.text == line) continue;
    if (yaml.kind == Kind::other || yaml.kind == Kind::number)
      return fmt::format(
          "`{}` reads `{}` line by line but as YAML as another value than a text (a list, a "
          "number, a date, true or null)",
          key, line);
    const std::string_view as_yaml =
        yaml.kind == Kind::text ? std::string_view(yaml.text) : std::string_view();
    if (as_yaml != line)
      return fmt::format("`{}` reads `{}` line by line but `{}` as YAML", key, line, as_yaml);
  }
  return std::nullopt;
}

std::optional<std::string> frontmatter_rewrite_problem(std::string_view before, std::string_view after,
                                                       const std::vector<FieldUpdate>& written,
                                                       const std::vector<std::string_view>& removed,
                                                       const std::vector<WalkedValue>& after_walked) {
  auto was = read_region_alike(before);
  if (!was)
    return "its frontmatter is not read alike by YAML readers: " + std::string(was.error().outermost());
  if (auto problem = frontmatter_reading_problem(after, after_walked)) return "once rewritten, " + *problem;
  auto now = read_region_alike(after);
  if (!now) return "once rewritten, its frontmatter does not read as YAML";
  const auto is_written = [&](std::string_view key) {
    return std::ranges::find(written, key, &FieldUpdate::key) != written.end();
  };
  const auto is_removed = [&](std::string_view key) {
    return std::ranges::find(removed, key) != removed.end();
  };
  for (auto f = written.rbegin(); f != written.rend(); ++f) {
    const auto last =
        std::find_if(written.rbegin(), written.rend(), [&](const FieldUpdate& g) { return g.key == f->key; });
    if (last != f) continue;
    auto alone = codec::read_yaml_mapping_alike(f->key + ": " + f->value + "\n");
    const codec::YamlAlikeValue meant = alone ? alone->value(f->key) : codec::YamlAlikeValue{};
    if (meant.kind == codec::YamlAlikeValue::Kind::absent)
      return fmt::format("the value written for `{}` does not read as YAML", f->key);
    if (now->value(f->key) != meant)
      return fmt::format("once rewritten, `{}` does not read as the value written", f->key);
  }
  for (std::string_view key : removed)
    if (now->value(key).kind != codec::YamlAlikeValue::Kind::absent)
      return fmt::format("once rewritten, `{}` is still there", key);
  for (const auto& entry : was->entries())
    if (!is_written(entry.key) && !is_removed(entry.key) && !now->same_value(entry.key, *was))
      return fmt::format("once rewritten, `{}` reads otherwise than before", entry.key);
  for (const auto& entry : now->entries())
    if (!is_written(entry.key) && was->value(entry.key).kind == codec::YamlAlikeValue::Kind::absent)
      return fmt::format("once rewritten, `{}` is there, which was not before", entry.key);
  return std::nullopt;
}

std::optional<std::string> question_card_reading_problem(std::string_view text) {
  const auto frontmatter = card_frontmatter(text);
  if (!frontmatter) return "it has no frontmatter between \"---\" lines";
  return frontmatter_reading_problem(*frontmatter, card_walked_values(*frontmatter));
}

Result<std::string> card_rewrite_fields_read_back(std::string_view text,
                                                  const std::vector<FieldUpdate>& fields) {
  if (auto refusal = card_rewrite_refusal(text)) return fail(ErrorKind::invalid_input, std::move(*refusal));
  if (auto problem = question_card_reading_problem(text))
    return fail(ErrorKind::invalid_input, std::move(*problem));
  auto rewritten = card_rewrite_fields(text, fields);
  const auto before = card_frontmatter(text);
  const auto after = rewritten ? card_frontmatter(*rewritten) : std::nullopt;
  if (!before || !after) return fail(ErrorKind::invalid_input, "its frontmatter cannot be rewritten");
  if (auto problem =
          frontmatter_rewrite_problem(*before, *after, fields, {}, card_walked_values(*after, fields)))
    return fail(ErrorKind::invalid_input, std::move(*problem));
  return std::move(*rewritten);
}

std::optional<std::string> card_rewrite_refusal(std::string_view text) {
  const auto frontmatter = card_frontmatter(text);
  if (!frontmatter) return "it has no frontmatter between \"---\" lines";
  return frontmatter_walk_refusal(*frontmatter, KeyLineRule::card);
}

Result<std::string> answered_question_card(std::string_view text, std::string_view answer,
                                           std::string_view now) {
  return card_rewrite_fields_read_back(text, {{"status", "answered"},
                                              {"answer", card_quote_string(text::trim(answer))},
                                              {"answered_by", "user"},
                                              {"answered_at", std::string(now)}});
}

std::string answer_question_card(std::string_view text, std::string_view answer, std::string_view now) {
  auto answered = answered_question_card(text, answer, now);
  return answered ? std::move(*answered) : std::string(text);
}

Result<std::string> dismissed_question_card(std::string_view text, std::optional<std::string_view> reason,
                                            std::string_view now) {
  const std::string_view why = reason ? text::trim(*reason) : std::string_view();
  std::vector<FieldUpdate> fields = {
      {"status", "dismissed"}, {"dismissed_by", "user"}, {"dismissed_at", std::string(now)}};
  if (!why.empty()) fields.push_back({"dismiss_reason", card_quote_string(why)});
  auto rewritten = card_rewrite_fields_read_back(text, fields);
  if (!rewritten || why.empty()) return rewritten;
  std::string out = std::move(*rewritten);
  // The section takes the card's own line end: its first one.
  const auto lf = out.find('\n');
  const std::string_view eol = lf != std::string::npos && lf > 0 && out[lf - 1] == '\r' ? "\r\n" : "\n";
  while (out.ends_with('\n')) {
    out.pop_back();
    if (out.ends_with('\r')) out.pop_back();
  }
  out.append(eol).append(eol).append("## Dismissed (").append(now).append(")");
  out.append(eol).append(eol).append(why).append(eol);
  return out;
}

std::string dismiss_question_card(std::string_view text, std::optional<std::string_view> reason,
                                  std::string_view now) {
  auto dismissed = dismissed_question_card(text, reason, now);
  return dismissed ? std::move(*dismissed) : std::string(text);
}

std::optional<std::string> question_triage_label(std::optional<std::string_view> kind,
                                                 std::optional<std::string_view> asked_by) {
  if (asked_by) {
    const std::string_view who = text::trim(*asked_by);
    if (text::ascii_equal_ignoring_case(who, "accountant")) return "from your accountant";
  }
  auto k = parse_question_kind(kind);
  if (!k) return std::nullopt;
  switch (*k) {
    case QuestionKind::login:
    case QuestionKind::photos:
      return "needs your PC";
    case QuestionKind::judgment:
    case QuestionKind::allocation:
      return "a judgement call";
    case QuestionKind::setup:
      return "a few details";
    case QuestionKind::missing_doc:
      return "something to find";
    case QuestionKind::payment:
      return "a bill to approve";
    case QuestionKind::favour:
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> question_triage_key(std::string_view phrase) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> keys = {{
      {"from your accountant", "triage_from_accountant"},
      {"needs your PC", "triage_needs_mac"},
      {"a judgement call", "triage_judgement"},
      {"a few details", "triage_few_details"},
      {"something to find", "triage_something_to_find"},
      {"a bill to approve", "triage_bill"},
  }};
  for (const auto& [p, key] : keys)
    if (p == phrase) return std::string(key);
  return std::nullopt;
}

std::optional<CheckLine> parse_check_line(std::string_view line) {
  std::string_view t = text::trim(line);
  if (t.empty()) return std::nullopt;
  const bool fail =
      std::any_of(kFailMarks.begin(), kFailMarks.end(), [&](auto m) { return t.starts_with(m); });
  const bool pass =
      std::any_of(kPassMarks.begin(), kPassMarks.end(), [&](auto m) { return t.starts_with(m); });
  if (!fail && !pass) return CheckLine{CheckMark::plain, std::string(t)};
  while (auto m = leading_mark(t)) t.remove_prefix(m->size());
  return CheckLine{fail ? CheckMark::failed : CheckMark::passed, std::string(text::trim(t))};
}

std::vector<CheckLine> check_lines_with_mark(const std::vector<CheckLine>& lines, CheckMark mark) {
  std::vector<CheckLine> out;
  for (const auto& l : lines)
    if (l.mark == mark) out.push_back(l);
  return out;
}

std::string_view check_mark_name(CheckMark mark) {
  switch (mark) {
    case CheckMark::failed:
      return "failed";
    case CheckMark::passed:
      return "passed";
    case CheckMark::plain:
      return "plain";
  }
  return "plain";
}

std::optional<std::string> research_label_key(std::string_view kind) {
  if (kind == "cost") return "research_cost";
  if (kind == "where") return "research_where";
  if (kind == "reset") return "research_reset";
  if (kind == "inside") return "research_inside";
  if (kind == "overlap") return "research_overlap";
  if (kind == "top_companies") return "research_top";
  return std::nullopt;
}

std::string research_ask_text(std::string_view kind, std::optional<std::string_view> holding,
                              std::optional<std::string_view> isin, std::optional<std::string_view> account) {
  std::string_view asked =
      "what happens to their payment at this loan's next reset, from its own terms and today's reference "
      "rate";
  if (kind == "cost")
    asked = "what this holding cost them in money over the last year";
  else if (kind == "where")
    asked = "where in the world their money is, by country and region, counting through the funds";
  else if (kind == "inside")
    asked = "what is inside this fund, one level down";
  else if (kind == "overlap")
    asked = "whether their funds hold the same companies, and how much of each fund that is";
  else if (kind == "top_companies")
    asked = "which companies they own most of, across everything, counting through the funds";
  std::string suffix;
  if (holding && !holding->empty()) {
    suffix = " about *" + std::string(*holding) + "*";
    if (isin && !isin->empty()) suffix += " (ISIN " + std::string(*isin) + ")";
    if (account && !account->empty()) suffix += " in " + std::string(*account);
  }
  return "From What you own: they asked " + std::string(asked) + suffix +
         ". Follow the money-research skill: arithmetic about what they hold, never advice; write the answer "
         "to "
         "`research/` with its data and that data's date, and mark the ask done in `asks/`.";
}

}  // namespace tavrin::decisions
