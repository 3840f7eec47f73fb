/*
 * Turns nodes of a parsed YAML document into typed C++ values, or into errors that carry the path,
 * line and column. The boolean and number readers go through typed(), which follows aliases and
 * settles the kind from tag, style and text; the reader then checks kind and range. read_value()
 * instead recurses through sequences and mappings to build a whole YamlValue. Path, nesting depth
 * and step count are shared by successive reads on one reader, so each push needs its pop and each
 * successful enter() its leave(), while the step count only grows.
 */
#include "codec/yaml_reader.h"

#include "codec/debug_text.h"
#include "codec/float_form.h"
#include "codec/json_read.h"

#include <fmt/core.h>

#include <cmath>
#include <unordered_set>

namespace tavrin::codec {

namespace {

// Tags are compared in this full form, character by character.
constexpr std::string_view kTagBool = "tag:yaml.org,2002:bool";
constexpr std::string_view kTagInt = "tag:yaml.org,2002:int";
constexpr std::string_view kTagFloat = "tag:yaml.org,2002:float";
constexpr std::string_view kTagNull = "tag:yaml.org,2002:null";
constexpr std::string_view kTagStr = "tag:yaml.org,2002:str";
constexpr std::string_view kTagSeq = "tag:yaml.org,2002:seq";
constexpr std::string_view kTagMap = "tag:yaml.org,2002:map";

// Error texts spell the special values without YAML's leading dot: .inf in the document is
// reported as inf.
std::string float_for_message(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  return format_f64(v);
}

// A core tag steers the typing in typed() and leaves no trace in the result, while read_value()
// keeps other tags, except a bare "!", by wrapping the value.
bool is_core_tag(std::string_view tag) {
  return tag == kTagBool || tag == kTagInt || tag == kTagFloat || tag == kTagNull || tag == kTagStr ||
         tag == kTagSeq || tag == kTagMap;
}

}  // namespace

std::string unknown_variant_message(std::string_view word, const std::vector<std::string_view>& words) {
  return json_detail::unknown_variant_text(word, words.data(), words.size());
}

// The budget covers the reader's whole life, not one read: a document of 10 nodes allows 100 * 10
// + 1000 = 2000 steps, and step 2001 fails.
YamlReader::YamlReader(const YamlDocument& doc) : doc_(doc), step_budget_(100 * doc.node_count() + 1000) {}

Result<std::uint32_t> YamlReader::resolve(std::uint32_t id) {
  if (id == kNoNode) return id;
  // Even an id that is no alias costs a step, so the budget also bounds how often shared content
  // is visited again through aliases.
  if (++steps_ > step_budget_) return fail("repetition limit exceeded");
  // An alias node keeps the id of its target in first. Each hop is charged too, so a long chain
  // cannot run past the budget.
  while (doc_.node(id).kind == YamlNodeKind::alias) {
    id = doc_.node(id).first;
    if (++steps_ > step_budget_) return fail("repetition limit exceeded");
  }
  return id;
}

Result<> YamlReader::enter(const YamlNode& n) {
  if (++depth_ > kYamlRecursionLimit) {
    // Undone here because a caller whose enter() failed must not call leave().
    --depth_;
    return fail("recursion limit exceeded" + yaml_position_suffix(n.line, n.column));
  }
  return {};
}

std::string YamlReader::path_text() const {
  std::string out;
  for (const auto& s : path_) {
    // A stored index is one more than the list position, which leaves 0 to mark a key. Key people
    // followed by stored index 3 gives people[2]; an index at the root gets a leading dot, as in
    // .[0].
    if (s.index) {
      if (out.empty()) out = ".";
      out += fmt::format("[{}]", s.index - 1);
    } else {
      if (!out.empty()) out += '.';
      out += s.key;
    }
  }
  return out;
}

Error YamlReader::error_at(const YamlNode& n, std::string_view message) const {
  std::string path = path_text();
  std::string out = path.empty() ? std::string(message) : fmt::format("{}: {}", path, message);
  out += yaml_position_suffix(n.line, n.column);
  return Error(std::move(out));
}

// There is no node to point at here, so the text has neither path nor position.
Error YamlReader::end_of_input() const {
  return Error("EOF while parsing a value");
}

// Quoting or any tag rules this out: "null" in quotes is a text.
bool YamlReader::is_plain_null(const YamlNode& n) const {
  return n.kind == YamlNodeKind::scalar && n.style == YamlStyle::plain && n.tag_size == 0 &&
         is_yaml_null(text(n));
}

// Unlike is_plain_null(), this does not look at the tag.
bool YamlReader::is_empty_plain(const YamlNode& n) const {
  return n.kind == YamlNodeKind::scalar && n.style == YamlStyle::plain && n.text_size == 0;
}

std::string YamlReader::found_text(const YamlNode& n) const {
  if (n.kind == YamlNodeKind::sequence) return "sequence";
  if (n.kind == YamlNodeKind::mapping) return "map";
  std::string_view t = text(n);
  YamlTyped typed;
  std::string_view tag = doc_.tag(n);
  // A scalar with a core tag, like a quoted one, keeps the default kind and is described by its
  // raw text: !!int 5 where a boolean is expected is reported as string "5", but a plain 5 as
  // integer 5.
  if (n.style == YamlStyle::plain && (tag.empty() || !is_core_tag(tag))) typed = type_plain_scalar(t);
  switch (typed.kind) {
    case YamlScalarKind::null:
      return "unit value";
    case YamlScalarKind::boolean:
      return fmt::format("boolean `{}`", typed.boolean);
    case YamlScalarKind::integer:
      return fmt::format("integer `{}`", typed.integer);
    case YamlScalarKind::unsigned_integer:
      return fmt::format("integer `{}`", typed.unsigned_integer);
    case YamlScalarKind::floating:
      return fmt::format("floating point `{}`", float_for_message(typed.floating));
    case YamlScalarKind::string:
      break;
  }
  return "string " + debug_quoted(t);
}

Error YamlReader::invalid_type(const YamlNode& n, std::string_view expected) const {
  return error_at(n, fmt::format("invalid type: {}, expected {}", found_text(n), expected));
}

Error YamlReader::invalid_text_value(const YamlNode& n, std::string_view expected) const {
  return error_at(n, fmt::format("invalid value: string {}, expected {}", debug_quoted(text(n)), expected));
}

Error YamlReader::duplicate_entry(const YamlNode& map, std::string_view key) const {
  return error_at(map, fmt::format("duplicate entry with key {}", debug_quoted(key)));
}

// On success *where is the resolved node, which callers need for their own errors. When resolving
// fails or there is no node it is left unset, so check the result before using it.
Result<YamlTyped> YamlReader::typed(std::uint32_t id, std::string_view expected, const YamlNode** where) {
  auto rid = resolve(id);
  if (!rid) return fail(std::move(rid.error()));
  if (*rid == kNoNode) return fail(end_of_input());
  const YamlNode& n = node(*rid);
  *where = &n;
  if (n.kind != YamlNodeKind::scalar) return fail(invalid_type(n, expected));
  const std::string_view t = text(n);
  const std::string_view tag = doc_.tag(n);
  YamlTyped out;
  auto invalid_value = [&](std::string_view what) {
    return fail(error_at(n, fmt::format("invalid value: string {}, expected {}", debug_quoted(t), what)));
  };
  // A core tag wins over the style, so !!int "5" is the integer 5 although it is quoted. Content
  // that does not fit the tag is an invalid value, not an invalid type.
  if (!tag.empty() && is_core_tag(tag)) {
    if (tag == kTagBool) {
      auto b = parse_yaml_bool(t);
      if (!b) return invalid_value("a boolean");
      out.kind = YamlScalarKind::boolean;
      out.boolean = *b;
    } else if (tag == kTagInt) {
      // Goes through the plain typing so that both integer kinds and the radix prefixes work: 0x1F
      // gives 31, while 1.5 types as floating and is refused.
      out = type_plain_scalar(t);
      if (out.kind != YamlScalarKind::integer && out.kind != YamlScalarKind::unsigned_integer)
        return invalid_value("an integer");
    } else if (tag == kTagFloat) {
      // A point is not required: !!float 5 becomes floating 5.0, which read_int() then refuses by
      // kind.
      auto f = parse_yaml_float(t);
      if (!f) return invalid_value("a float");
      out.kind = YamlScalarKind::floating;
      out.floating = *f;
    } else if (tag == kTagNull) {
      if (!is_yaml_null(t)) return invalid_value("null");
      out.kind = YamlScalarKind::null;
    }
    return out;
  }
  if (n.style == YamlStyle::plain) return type_plain_scalar(t);
  return out;  // quoted or block scalars are texts
}

// Bypasses typed(), so a scalar of whatever style or tag gives its text as written: a plain 12
// reads as "12" and a plain null as "null".
Result<std::string> YamlReader::read_text(std::uint32_t id) {
  auto rid = resolve(id);
  if (!rid) return fail(std::move(rid.error()));
  if (*rid == kNoNode) return fail(end_of_input());
  const YamlNode& n = node(*rid);
  if (n.kind != YamlNodeKind::scalar) return fail(invalid_type(n, "a string"));
  return std::string(text(n));
}

// Hands back the view from text() rather than an owned string, so the caller must not keep it
// beyond the document.
Result<std::string_view> YamlReader::read_word(std::uint32_t id, std::string_view expected) {
  auto rid = resolve(id);
  if (!rid) return fail(std::move(rid.error()));
  if (*rid == kNoNode) return fail(end_of_input());
  const YamlNode& n = node(*rid);
  if (n.kind != YamlNodeKind::scalar) return fail(invalid_type(n, expected));
  return text(n);
}

Result<bool> YamlReader::read_bool(std::uint32_t id) {
  const YamlNode* n = nullptr;
  auto t = typed(id, "a boolean", &n);
  if (!t) return fail(std::move(t.error()));
  // Only the true and false spellings type as boolean; a plain yes is a string and fails here.
  if (t->kind != YamlScalarKind::boolean) return fail(invalid_type(*n, "a boolean"));
  return t->boolean;
}

Result<std::int64_t> YamlReader::read_int(std::uint32_t id, std::int64_t min, std::int64_t max,
                                          std::string_view expected) {
  const YamlNode* n = nullptr;
  auto t = typed(id, expected, &n);
  if (!t) return fail(std::move(t.error()));
  // Plain typing uses this kind just for values above the int64 maximum, such as
  // 9223372036854775808, so no max can admit them.
  if (t->kind == YamlScalarKind::unsigned_integer)
    return fail(
        error_at(*n, fmt::format("invalid value: integer `{}`, expected {}", t->unsigned_integer, expected)));
  if (t->kind != YamlScalarKind::integer) return fail(invalid_type(*n, expected));
  if (t->integer < min || t->integer > max)
    return fail(error_at(*n, fmt::format("invalid value: integer `{}`, expected {}", t->integer, expected)));
  return t->integer;
}

Result<std::uint64_t> YamlReader::read_uint(std::uint32_t id, std::uint64_t max, std::string_view expected) {
  const YamlNode* n = nullptr;
  auto t = typed(id, expected, &n);
  if (!t) return fail(std::move(t.error()));
  std::uint64_t v;
  if (t->kind == YamlScalarKind::unsigned_integer) {
    v = t->unsigned_integer;
  } else if (t->kind == YamlScalarKind::integer) {
    // Must come before the cast, which would turn -1 into 18446744073709551615.
    if (t->integer < 0)
      return fail(
          error_at(*n, fmt::format("invalid value: integer `{}`, expected {}", t->integer, expected)));
    v = static_cast<std::uint64_t>(t->integer);
  } else {
    return fail(invalid_type(*n, expected));
  }
  if (v > max)
    return fail(error_at(*n, fmt::format("invalid value: integer `{}`, expected {}", v, expected)));
  return v;
}

// Integers are accepted and converted, so 3 gives 3.0, but beyond 2^53 the result may be rounded:
// 9007199254740993 becomes 9007199254740992. Infinities and NaN pass through unchecked.
Result<double> YamlReader::read_float(std::uint32_t id, std::string_view expected) {
  const YamlNode* n = nullptr;
  auto t = typed(id, expected, &n);
  if (!t) return fail(std::move(t.error()));
  switch (t->kind) {
    case YamlScalarKind::floating:
      return t->floating;
    case YamlScalarKind::integer:
      return static_cast<double>(t->integer);
    case YamlScalarKind::unsigned_integer:
      return static_cast<double>(t->unsigned_integer);
    default:
      return fail(invalid_type(*n, expected));
  }
}

Result<YamlValue> YamlReader::read_value(std::uint32_t id) {
  auto rid = resolve(id);
  if (!rid) return fail(std::move(rid.error()));
  // A missing node is a null value here, whereas the scalar readers report end of input.
  if (*rid == kNoNode) return YamlValue();
  const YamlNode& n = node(*rid);
  const std::string_view tag = doc_.tag(n);
  const bool custom_tag = !tag.empty() && !is_core_tag(tag) && tag != "!";
  auto wrap = [&](YamlValue v) -> YamlValue {
    if (!custom_tag) return v;
    return YamlValue(YamlTagged(std::string(tag), std::move(v)));
  };
  if (n.kind == YamlNodeKind::scalar) {
    if (custom_tag && n.style != YamlStyle::plain) return wrap(YamlValue(std::string(text(n))));
    const YamlNode* where = nullptr;
    // Resolves the id a second time, so a scalar read this way costs two steps of the budget.
    auto t = typed(*rid, "any value", &where);
    if (!t) return fail(std::move(t.error()));
    switch (t->kind) {
      case YamlScalarKind::null:
        return wrap(YamlValue());
      case YamlScalarKind::boolean:
        return wrap(YamlValue(t->boolean));
      case YamlScalarKind::integer:
        return wrap(YamlValue(t->integer));
      case YamlScalarKind::unsigned_integer:
        return wrap(YamlValue(t->unsigned_integer));
      case YamlScalarKind::floating:
        return wrap(YamlValue(t->floating));
      case YamlScalarKind::string:
        return wrap(YamlValue(std::string(text(n))));
    }
  }
  if (auto e = enter(n); !e) return fail(std::move(e.error()));
  // Built only after enter() succeeded, so the depth is restored on each of the returns below,
  // errors included.
  struct Leave {
    YamlReader* r;
    ~Leave() { r->leave(); }
  } leave_guard{this};
  if (n.kind == YamlNodeKind::sequence) {
    YamlSequence seq;
    seq.reserve(n.size);
    std::size_t i = 0;
    // Takes next from the element itself, not from an alias target, whose siblings belong to
    // another place in the document.
    for (std::uint32_t c = n.first; c != kNoNode; c = node(c).next, ++i) {
      push_index(i);
      auto v = read_value(c);
      // The pop comes before the error check so that the path is balanced on failure too; the
      // error text already holds the path by then.
      pop();
      if (!v) return fail(std::move(v.error()));
      seq.push_back(std::move(*v));
    }
    return wrap(YamlValue(std::move(seq)));
  }
  YamlMapping map;
  // Keys and values alternate in one sibling list, so six children make three entries.
  map.entries().reserve(n.size / 2);
  std::unordered_set<std::string> text_keys;
  for (std::uint32_t k = n.first; k != kNoNode;) {
    const std::uint32_t v = node(k).next;
    auto key = read_value(k);
    if (!key) return fail(std::move(key.error()));
    const auto* key_text = key->get<std::string>();
    // The path keeps only a view of the key, so the pop must happen before the key is moved into
    // the map below. Keys that are not text add no path segment.
    if (key_text) push_key(*key_text);
    auto value = read_value(v);
    if (key_text) pop();
    if (!value) return fail(std::move(value.error()));
    bool duplicate = false;
    if (key_text) {
      // Text keys are checked through a set so that a huge mapping stays linear.
      duplicate = !text_keys.insert(*key_text).second;
    } else {
      // Other keys are compared after typing, so 1 and 0x1 are the same integer key. This scans
      // the earlier entries for each such key and grows quadratically with their number.
      for (const auto& e : map.entries()) duplicate = duplicate || e.key == key.value();
    }
    // A repeated key fails the whole read instead of replacing the earlier entry. The value has
    // been read by now, so an error inside it is reported first.
    if (duplicate) {
      if (key_text) return fail(duplicate_entry(n, *key_text));
      return fail(error_at(n, "duplicate entry with key (complex key)"));
    }
    map.entries().push_back(YamlEntry{std::move(*key), std::move(*value)});
    k = node(v).next;
  }
  return wrap(YamlValue(std::move(map)));
}

}  // namespace tavrin::codec
