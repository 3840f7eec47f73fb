/*
 * Turns YAML text into a YamlNode tree and back through libyaml's event interface. parse_yaml
 * builds a Parser, which pulls one event at a time and assembles nodes recursively, typing
 * unquoted scalars in plain_scalar. write_yaml builds an Emitter, which walks the tree, pushes
 * matching events and gathers the text in a string. The two directions share plain_scalar: the
 * emitter asks it whether a string could stand unquoted and still read back as a string. A failure
 * at any depth travels up as an empty optional or false, so no partial result is returned.
 */
#include "services/vault/yaml_tree.h"

#include <yaml.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>

namespace tavrin::services::vault {

namespace {

// The root has depth 0, so a node at depth 128 is still read and one at 129 refuses the whole
// text. This bounds the recursion of Parser::node.
constexpr int kMaxDepth = 128;
// A total for the whole document, not a limit for each alias.
constexpr std::size_t kMaxAliasNodes = 100000;

// False for an empty text, so a lone "+" or "-" does not pass as a number once its sign is
// stripped.
bool all_of(std::string_view s, std::string_view allowed) {
  return !s.empty() && s.find_first_not_of(allowed) == std::string_view::npos;
}

// Checks the spelling by hand before converting, since from_chars alone would stop at a prefix and
// also take words such as "inf". For "-.5e1" the sign is set aside, ".5e1" passes with one digit,
// "0.5e1" converts to 5 and the result is -5.
std::optional<double> parse_float(std::string_view s) {
  std::string_view body = s;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (body == ".inf" || body == ".Inf" || body == ".INF")
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  // Compares the unstripped text, so a signed ".nan" is no number and ends up as a string.
  if (s == ".nan" || s == ".NaN" || s == ".NAN") return std::numeric_limits<double>::quiet_NaN();
  // [0-9]+(\.[0-9]*)? or \.[0-9]+, then an optional exponent.
  std::size_t i = 0, digits = 0;
  while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i]))) ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i]))) ++i, ++digits;
  }
  // Stops a lone "." or ".e5", which have no digit in the mantissa.
  if (digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exp_start = i;
    while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i]))) ++i;
    // An exponent mark needs digits after it, so "1e" and "1e+" stay strings.
    if (i == exp_start) return std::nullopt;
  }
  // Leftover characters mean it is no number: "2024-05-01" stops at the first dash, so dates stay
  // strings.
  if (i != body.size()) return std::nullopt;
  // from_chars wants a digit before the point.
  std::string text = body.starts_with('.') ? std::string("0").append(body) : std::string(body);
  double value = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range)
    value = std::numeric_limits<double>::infinity();
  else if (ec != std::errc() || p != text.data() + text.size())
    return std::nullopt;
  return negative ? -value : value;
}

// Types a plain scalar by the core schema; anything else is a string.
YamlNode plain_scalar(std::string text) {
  YamlNode n;
  // Kept for every kind, because the emitter writes this text back: 0x1F gets the integer 31 but
  // keeps the text "0x1F".
  n.text = std::move(text);
  const std::string& s = n.text;
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") {
    n.kind = YamlNode::Kind::null;
    return n;
  }
  if (s == "true" || s == "false") {
    n.kind = YamlNode::Kind::boolean;
    n.boolean = s == "true";
    return n;
  }
  // Sets n only on success. A value too large for int64 gives false and typing goes on:
  // 9223372036854775808 then becomes a floating node, while an oversized hex number becomes a
  // string.
  auto as_int = [&](std::string_view digits, int base, bool negative) {
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
    if (ec != std::errc() || p != digits.data() + digits.size()) return false;
    n.kind = YamlNode::Kind::integer;
    n.integer = negative ? -v : v;
    return true;
  };
  std::string_view body = s;
  bool negative = false;
  // The null test above has already taken the empty text, so body[0] exists.
  if (body[0] == '+' || body[0] == '-') {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (all_of(body, "0123456789") && as_int(body, 10, negative)) return n;
  // Hex and octal are tested on s with its sign, so "-0x1F" matches neither and becomes a string.
  // "0o17" gives 15.
  if (s.size() > 2 && s.starts_with("0x") && all_of(s.substr(2), "0123456789abcdefABCDEF") &&
      as_int(std::string_view(s).substr(2), 16, false))
    return n;
  if (s.size() > 2 && s.starts_with("0o") && all_of(s.substr(2), "01234567") &&
      as_int(std::string_view(s).substr(2), 8, false))
    return n;
  // Must come after the integer tests, since parse_float would accept "42" too.
  if (auto f = parse_float(s)) {
    n.kind = YamlNode::Kind::floating;
    n.floating = *f;
    return n;
  }
  n.kind = YamlNode::Kind::string;
  return n;
}

// Reads one document and is then used up. libyaml keeps a pointer to the input, so the text must
// outlive the parser.
class Parser {
 public:
  explicit Parser(std::string_view text) {
    yaml_parser_initialize(&parser_);
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  }
  ~Parser() { yaml_parser_delete(&parser_); }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  std::optional<YamlNode> document() {
    Event ev;
    if (!next(ev) || ev->type != YAML_STREAM_START_EVENT) return std::nullopt;
    if (!next(ev)) return std::nullopt;
    // Empty text, or text with only comments, goes straight from stream start to stream end.
    if (ev->type == YAML_STREAM_END_EVENT) return YamlNode{};
    if (ev->type != YAML_DOCUMENT_START_EVENT) return std::nullopt;
    if (!next(ev)) return std::nullopt;
    auto root = node(ev, 0);
    if (!root || !next(ev) || ev->type != YAML_DOCUMENT_END_EVENT) return std::nullopt;
    // A second document makes the text something other than one value.
    if (!next(ev) || ev->type != YAML_STREAM_END_EVENT) return std::nullopt;
    return root;
  }

 private:
  // One parsed event, released when replaced or destroyed.
  class Event {
   public:
    Event() = default;
    ~Event() { reset(); }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    yaml_event_t* operator->() { return &ev_; }
    yaml_event_t* get() { return &ev_; }
    void reset() {
      if (live_) yaml_event_delete(&ev_);
      // Cleared so that a later reset or the destructor does not free the same event twice.
      live_ = false;
    }
    void set_live() { live_ = true; }

   private:
    yaml_event_t ev_{};
    bool live_ = false;
  };

  // Frees the old event first, so callers must copy what they need from it before calling. After a
  // failed parse the event is not marked live, and nothing is deleted.
  bool next(Event& ev) {
    ev.reset();
    if (yaml_parser_parse(&parser_, ev.get()) != 1) return false;
    ev.set_live();
    return true;
  }

  static std::string text_of(const yaml_char_t* s) { return s ? reinterpret_cast<const char*>(s) : ""; }

  // Counts the node itself and everything below it: [1, 2] is 3 and {a: 1} is 3.
  static std::size_t count(const YamlNode& n) {
    std::size_t c = 1;
    for (const auto& i : n.items) c += count(i);
    for (const auto& [k, v] : n.entries) c += count(k) + count(v);
    return c;
  }

  // The node that begins with `ev`; reads the events that follow it up to its end.
  std::optional<YamlNode> node(Event& ev, int depth) {
    if (depth > kMaxDepth) return std::nullopt;
    YamlNode n;
    std::string anchor;
    switch (ev->type) {
      // Replaces the alias with a copy of the anchored subtree, counting before copying so that an
      // oversized expansion is never made. Stored subtrees are already expanded, so nested aliases
      // count in full. An anchor is stored only once its node is complete, so "&a [*a]" finds no
      // anchor and is refused.
      case YAML_ALIAS_EVENT: {
        auto it = anchors_.find(text_of(ev->data.alias.anchor));
        if (it == anchors_.end()) return std::nullopt;
        alias_nodes_ += count(it->second);
        if (alias_nodes_ > kMaxAliasNodes) return std::nullopt;
        return it->second;
      }
      case YAML_SCALAR_EVENT: {
        // Uses the given length because a quoted scalar may contain a zero byte.
        std::string text(reinterpret_cast<const char*>(ev->data.scalar.value), ev->data.scalar.length);
        anchor = text_of(ev->data.scalar.anchor);
        if (ev->data.scalar.style == YAML_PLAIN_SCALAR_STYLE) {
          n = plain_scalar(std::move(text));
        } else {
          n.kind = YamlNode::Kind::string;
          n.text = std::move(text);
        }
        break;
      }
      case YAML_SEQUENCE_START_EVENT: {
        anchor = text_of(ev->data.sequence_start.anchor);
        n.kind = YamlNode::Kind::sequence;
        // A separate event walks the children. The nested call reads on to the end of its child,
        // so the following next(item) gives the sibling or the end.
        Event item;
        for (;;) {
          if (!next(item)) return std::nullopt;
          if (item->type == YAML_SEQUENCE_END_EVENT) break;
          auto value = node(item, depth + 1);
          if (!value) return std::nullopt;
          n.items.push_back(std::move(*value));
        }
        break;
      }
      case YAML_MAPPING_START_EVENT: {
        anchor = text_of(ev->data.mapping_start.anchor);
        n.kind = YamlNode::Kind::mapping;
        Event item;
        for (;;) {
          if (!next(item)) return std::nullopt;
          if (item->type == YAML_MAPPING_END_EVENT) break;
          // Keys are full nodes and may themselves be collections. Repeated keys are all kept, in
          // order.
          auto key = node(item, depth + 1);
          if (!key || !next(item)) return std::nullopt;
          auto value = node(item, depth + 1);
          if (!value) return std::nullopt;
          n.entries.emplace_back(std::move(*key), std::move(*value));
        }
        break;
      }
      default:
        return std::nullopt;
    }
    // An anchor name used again replaces the earlier node for the aliases that follow.
    if (!anchor.empty()) anchors_[anchor] = n;
    return n;
  }

  yaml_parser_t parser_;
  std::map<std::string, YamlNode> anchors_;
  std::size_t alias_nodes_ = 0;
};

// Whether `s` written plain would read back as something other than this string.
bool needs_quotes(const std::string& s) {
  // True for "true", "42" and the empty string, which would come back as boolean, integer and
  // null.
  return plain_scalar(s).kind != YamlNode::Kind::string;
}

// Writes one document. libyaml holds the address of out_, so the object must stay in place;
// copying is disabled.
class Emitter {
 public:
  Emitter() {
    yaml_emitter_initialize(&emitter_);
    yaml_emitter_set_output(&emitter_, &Emitter::write, &out_);
    // A negative width turns off line folding, so long strings are not broken up.
    yaml_emitter_set_width(&emitter_, -1);
    // Lets non-ASCII characters through as they are instead of as escapes.
    yaml_emitter_set_unicode(&emitter_, 1);
  }
  ~Emitter() { yaml_emitter_delete(&emitter_); }
  Emitter(const Emitter&) = delete;
  Emitter& operator=(const Emitter&) = delete;

  std::optional<std::string> document(const YamlNode& root) {
    yaml_event_t ev;
    yaml_stream_start_event_initialize(&ev, YAML_UTF8_ENCODING);
    if (!emit(ev)) return std::nullopt;
    // The last argument marks the start as implicit, so no "---" line is written.
    yaml_document_start_event_initialize(&ev, nullptr, nullptr, nullptr, 1);
    if (!emit(ev) || !node(root)) return std::nullopt;
    yaml_document_end_event_initialize(&ev, 1);
    if (!emit(ev)) return std::nullopt;
    yaml_stream_end_event_initialize(&ev);
    if (!emit(ev) || !yaml_emitter_flush(&emitter_)) return std::nullopt;
    // Leaves out_ moved from, which is why write_yaml makes a new Emitter for each call.
    return std::move(out_);
  }

 private:
  static int write(void* data, unsigned char* buffer, size_t size) {
    static_cast<std::string*>(data)->append(reinterpret_cast<const char*>(buffer), size);
    return 1;
  }
  // libyaml takes over the event here, so callers do not delete it.
  bool emit(yaml_event_t& ev) { return yaml_emitter_emit(&emitter_, &ev) == 1; }

  bool scalar(const std::string& text, yaml_scalar_style_t style) {
    yaml_event_t ev;
    auto* value = reinterpret_cast<yaml_char_t*>(const_cast<char*>(text.data()));
    // libyaml copies the bytes, so nothing is written through the cast pointer. The two 1s let the
    // tag be left out in plain and in quoted style.
    yaml_scalar_event_initialize(&ev, nullptr, nullptr, value, static_cast<int>(text.size()), 1, 1, style);
    return emit(ev);
  }

  bool node(const YamlNode& n) {
    yaml_event_t ev;
    switch (n.kind) {
      case YamlNode::Kind::null:
        // Keeps a spelling such as "~"; a null without text is written out as the word.
        return scalar(n.text.empty() ? "null" : n.text, YAML_PLAIN_SCALAR_STYLE);
      case YamlNode::Kind::boolean:
      case YamlNode::Kind::integer:
      case YamlNode::Kind::floating:
        // Writes the text, not the typed field, so a node built or changed in code must have its
        // text set as well.
        return scalar(n.text, YAML_PLAIN_SCALAR_STYLE);
      case YamlNode::Kind::string: {
        // Left to libyaml unless the string would change kind or spans lines. Even a requested
        // style is only a wish: libyaml picks another where it does not fit.
        yaml_scalar_style_t style = YAML_ANY_SCALAR_STYLE;
        if (needs_quotes(n.text))
          style = YAML_SINGLE_QUOTED_SCALAR_STYLE;
        else if (n.text.find('\n') != std::string::npos)
          style = YAML_LITERAL_SCALAR_STYLE;
        return scalar(n.text, style);
      }
      case YamlNode::Kind::sequence:
        yaml_sequence_start_event_initialize(&ev, nullptr, nullptr, 1, YAML_BLOCK_SEQUENCE_STYLE);
        if (!emit(ev)) return false;
        for (const auto& item : n.items)
          if (!node(item)) return false;
        yaml_sequence_end_event_initialize(&ev);
        return emit(ev);
      case YamlNode::Kind::mapping:
        yaml_mapping_start_event_initialize(&ev, nullptr, nullptr, 1, YAML_BLOCK_MAPPING_STYLE);
        if (!emit(ev)) return false;
        for (const auto& [k, v] : n.entries)
          if (!node(k) || !node(v)) return false;
        yaml_mapping_end_event_initialize(&ev);
        return emit(ev);
    }
    return false;
  }

  yaml_emitter_t emitter_;
  std::string out_;
};

}  // namespace

// A linear search by node equality, so the integer 1 does not find the string "1". The pointer
// goes into entries and is valid only until they change.
const YamlNode* YamlNode::find(const YamlNode& key) const {
  for (const auto& [k, v] : entries)
    if (k == key) return &v;
  return nullptr;
}

// Text counts only for strings, so 0x10 equals 16 and 1.50 equals 1.5.
bool operator==(const YamlNode& a, const YamlNode& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case YamlNode::Kind::null:
      return true;
    case YamlNode::Kind::boolean:
      return a.boolean == b.boolean;
    case YamlNode::Kind::integer:
      return a.integer == b.integer;
    case YamlNode::Kind::floating:
      return a.floating == b.floating;
    case YamlNode::Kind::string:
      return a.text == b.text;
    case YamlNode::Kind::sequence:
      return a.items == b.items;
    case YamlNode::Kind::mapping:
      // With equal sizes and distinct keys, finding each entry of a in b is enough.
      if (a.entries.size() != b.entries.size()) return false;
      for (const auto& [k, v] : a.entries) {
        const YamlNode* other = b.find(k);
        if (!other || !(*other == v)) return false;
      }
      return true;
  }
  return false;
}

std::optional<YamlNode> parse_yaml(std::string_view text) {
  return Parser(text).document();
}

std::optional<std::string> write_yaml(const YamlNode& node) {
  return Emitter().document(node);
}

}  // namespace tavrin::services::vault
