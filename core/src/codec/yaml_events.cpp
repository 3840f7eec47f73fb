#include "codec/yaml_events.h"

#include <yaml.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tavrin::codec {

struct YamlEventStream::Parser {
  yaml_parser_t parser{};
  yaml_event_t event{};
  bool started = false;  // the parser was initialised
  bool live = false;     // `event` holds an event to free
  bool stopped = false;
  int depth = 0;
  int documents = 0;

  ~Parser() {
    if (live) yaml_event_delete(&event);
    if (started) yaml_parser_delete(&parser);
  }
};

namespace {

// The length of the character at `s[i]` when libyaml reads it as an ordinary character of a
// plain scalar, else 0: printable ASCII, or well-formed UTF-8 for a code point its reader takes
// (from U+00A0, no surrogate, U+FFFE or U+FFFF) that is neither one of its line breaks (U+0085,
// U+2028, U+2029; C1 controls are refused anyway) nor the byte order mark it skips.
std::size_t ordinary_char(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned c = b(0);
  if (c < 0x80) return c >= 0x20 && c <= 0x7E ? 1 : 0;
  const std::size_t n = c >= 0xC2 && c <= 0xDF   ? 2
                        : c >= 0xE0 && c <= 0xEF ? 3
                        : c >= 0xF0 && c <= 0xF4 ? 4
                                                 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  std::uint32_t cp = c & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (b(k) & 0x3F);
  }
  const std::uint32_t least = n == 2 ? 0xA0 : n == 3 ? 0x800 : 0x10000;
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  if (cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF || cp == 0xFFFE || cp == 0xFFFF) return 0;
  return n;
}

// A plain scalar that libyaml reads as exactly these characters on one line: it starts with no
// indicator (a "-" only before a non-space), holds no ": " or " #", and ends in neither a space
// nor a ":".
bool flat_plain(std::string_view v) {
  if (v.empty() || v.back() == ' ' || v.back() == ':') return false;
  const char first = v.front();
  if (first == '-') {
    if (v.size() < 2 || v[1] == ' ') return false;
  } else if (std::string_view("?:,[]{}#&*!|>'\"%@`").find(first) != std::string_view::npos) {
    return false;
  }
  for (std::size_t i = 0; i < v.size();) {
    const char c = v[i];
    if (c == ':' || c == ' ') {
      if (v[i + 1] == (c == ':' ? ' ' : '#')) return false;
      ++i;
    } else if (c > ' ' && c < 0x7F) {
      ++i;
    } else if (const std::size_t n = ordinary_char(v, i)) {
      i += n;
    } else {
      return false;
    }
  }
  return true;
}

bool flat_key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

// The flat form, line by line: "key: value", "key:" followed by "- item" lines (all at one
// indentation, none when the key's value is empty), and nothing else: no blank or comment line,
// no tab, CR or other line break, no continued scalar.
bool read_flat_yaml_events(std::string_view text, std::vector<YamlEvent>& out) {
  out.clear();
  if (text.empty()) return false;
  out.reserve(64);
  const auto event = [&](YamlEventKind kind, std::string_view t = {}) {
    YamlEvent e;
    e.kind = kind;
    e.style = kind == YamlEventKind::sequence_start || kind == YamlEventKind::mapping_start
                  ? YamlStyle::block
                  : YamlStyle::plain;
    e.text = t;
    out.push_back(e);
  };
  event(YamlEventKind::stream_start);
  event(YamlEventKind::document_start);
  event(YamlEventKind::mapping_start);
  enum { after_value, after_bare_key, in_list } state = after_value;
  std::size_t list_indent = 0;
  const auto close_value = [&] {
    if (state == in_list) event(YamlEventKind::sequence_end);
    if (state == after_bare_key) event(YamlEventKind::scalar, text.substr(0, 0));
    state = after_value;
  };
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    std::size_t indent = 0;
    while (indent < line.size() && line[indent] == ' ') ++indent;
    if (line.substr(indent, 2) == "- ") {
      if (state == after_bare_key) {
        event(YamlEventKind::sequence_start);
        state = in_list;
        list_indent = indent;
      } else if (state != in_list || indent != list_indent) {
        return false;
      }
      std::size_t at = indent + 2;
      while (at < line.size() && line[at] == ' ') ++at;
      if (!flat_plain(line.substr(at))) return false;
      event(YamlEventKind::scalar, line.substr(at));
      continue;
    }
    if (indent != 0) return false;
    close_value();
    std::size_t colon = 0;
    while (colon < line.size() && flat_key_char(line[colon])) ++colon;
    // libyaml takes a key of at most 1,024 characters on its line.
    if (colon == 0 || colon > 1000 || colon == line.size() || line[colon] != ':') return false;
    event(YamlEventKind::scalar, line.substr(0, colon));
    if (colon + 1 == line.size()) {
      state = after_bare_key;
      continue;
    }
    if (line[colon + 1] != ' ') return false;
    std::size_t at = colon + 1;
    while (at < line.size() && line[at] == ' ') ++at;
    if (!flat_plain(line.substr(at))) return false;
    event(YamlEventKind::scalar, line.substr(at));
  }
  close_value();
  if (out.size() == 3) return false;
  event(YamlEventKind::mapping_end);
  event(YamlEventKind::document_end);
  event(YamlEventKind::stream_end);
  return true;
}

// libyaml's parser is made only for a text the flat form leaves to it: the index rebuild opens a
// stream for every note.
YamlEventStream::YamlEventStream(std::string_view text) {
  if (read_flat_yaml_events(text, flat_)) return;
  flat_.clear();
  parser_ = std::make_unique<Parser>();
  Parser& p = *parser_;
  p.started = yaml_parser_initialize(&p.parser) != 0;
  p.stopped = !p.started;
  if (p.started)
    yaml_parser_set_input_string(&p.parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

YamlEventStream::~YamlEventStream() = default;

YamlStyle libyaml_scalar_style(int style) {
  switch (style) {
    case YAML_SINGLE_QUOTED_SCALAR_STYLE:
      return YamlStyle::single_quoted;
    case YAML_DOUBLE_QUOTED_SCALAR_STYLE:
      return YamlStyle::double_quoted;
    case YAML_LITERAL_SCALAR_STYLE:
      return YamlStyle::literal;
    case YAML_FOLDED_SCALAR_STYLE:
      return YamlStyle::folded;
    default:
      return YamlStyle::plain;
  }
}

bool YamlEventStream::next(YamlEvent& out) {
  if (!flat_.empty()) {
    if (flat_next_ == flat_.size()) return false;
    out = flat_[flat_next_++];
    return true;
  }
  Parser& p = *parser_;
  if (p.stopped) return false;
  if (p.live) yaml_event_delete(&p.event);
  p.live = false;
  if (!yaml_parser_parse(&p.parser, &p.event)) return !(p.stopped = true);
  p.live = true;
  const yaml_event_t& e = p.event;
  out = YamlEvent{};
  switch (e.type) {
    case YAML_STREAM_START_EVENT:
      out.kind = YamlEventKind::stream_start;
      break;
    case YAML_STREAM_END_EVENT:
      out.kind = YamlEventKind::stream_end;
      break;
    case YAML_DOCUMENT_START_EVENT:
      if (++p.documents > 1) return !(p.stopped = true);
      out.kind = YamlEventKind::document_start;
      break;
    case YAML_DOCUMENT_END_EVENT:
      out.kind = YamlEventKind::document_end;
      break;
    case YAML_SCALAR_EVENT:
      out.kind = YamlEventKind::scalar;
      out.style = libyaml_scalar_style(e.data.scalar.style);
      out.tagged = e.data.scalar.tag != nullptr;
      out.text = {reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length};
      break;
    case YAML_SEQUENCE_START_EVENT:
    case YAML_MAPPING_START_EVENT: {
      // The document reader refuses the 129th level: that refusal is its to word.
      if (p.depth >= kYamlRecursionLimit) return !(p.stopped = true);
      ++p.depth;
      const bool seq = e.type == YAML_SEQUENCE_START_EVENT;
      out.kind = seq ? YamlEventKind::sequence_start : YamlEventKind::mapping_start;
      const bool flow = seq ? e.data.sequence_start.style == YAML_FLOW_SEQUENCE_STYLE
                            : e.data.mapping_start.style == YAML_FLOW_MAPPING_STYLE;
      out.style = flow ? YamlStyle::flow : YamlStyle::block;
      out.tagged = (seq ? e.data.sequence_start.tag : e.data.mapping_start.tag) != nullptr;
      break;
    }
    case YAML_SEQUENCE_END_EVENT:
      --p.depth;
      out.kind = YamlEventKind::sequence_end;
      break;
    case YAML_MAPPING_END_EVENT:
      --p.depth;
      out.kind = YamlEventKind::mapping_end;
      break;
    default:  // an alias, or no event
      return !(p.stopped = true);
  }
  return true;
}

}  // namespace tavrin::codec
