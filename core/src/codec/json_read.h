// Reading described records (codec/describe.h) and plain values from JSON text or from an
// already parsed nlohmann::json value, with the exact error texts of a strict reader:
//   "missing field `k`", "duplicate field `k`", "unknown variant `x`, expected one of `a`, `b`",
//   "invalid type: string \"x\", expected a boolean", "invalid value: integer `-1`, expected u32",
//   "invalid length 2, expected struct X with 4 elements"
// Errors in text end with " at line L column C"; errors from a value carry no position. Each
// error has a kind: ErrorKind::malformed (not JSON) or ErrorKind::invalid_input (a mismatch).
//
// Records are accepted as an object (keys in any order, unknown keys skipped with their value)
// or as an array of their values in declaration order. Include this header only in .cpp files:
// it pulls in nlohmann/json.hpp.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "codec/describe.h"
#include "codec/json_scalar.h"
#include "codec/json_sink.h"
#include "codec/json_text_in.h"
#include "codec/type_shapes.h"

namespace tavrin::codec {

// Whether text after the first complete value is refused ("trailing characters") or not looked
// at (request bodies).
enum class TrailingText { refuse, ignore };

// Parses a whole JSON document into a value (duplicate keys: the last one wins).
Result<nlohmann::json> parse_json(std::string_view text);
Result<nlohmann::ordered_json> parse_ordered_json(std::string_view text);

// The scalar view of a parsed value (strings point into `value`).
JsonScalar scalar_of(const nlohmann::json& value);

// What a value is, as "invalid type" texts name it: "null", "boolean `true`", "integer `5`",
// "floating point `2.5`", "string \"x\"", "sequence", "map".
inline std::string unexpected_text(const nlohmann::json& value) {
  return unexpected_text(scalar_of(value));
}

namespace json_detail {

[[noreturn]] inline void fail_unpositioned(std::string message) {
  throw JsonReadError{std::move(message), ErrorKind::invalid_input, std::nullopt};
}

std::string unknown_variant_text(std::string_view word, const std::string_view* names, std::size_t count);
std::string invalid_length_text(std::size_t n, std::string_view expected);
std::string record_length_text(std::string_view kind, std::size_t fields);

// Parses one value of the text into `out` (used for JSON-valued fields, hook input and
// buffered content).
void parse_text_value(JsonTextIn& in, nlohmann::json& out);
void parse_text_value(JsonTextIn& in, nlohmann::ordered_json& out);

// Scalar conversions shared by both sources; failures are unpositioned.
void convert(const JsonScalar& s, bool& out);
void convert(const JsonScalar& s, std::string& out);
void convert(const JsonScalar& s, double& out);
void convert(const JsonScalar& s, float& out);
void convert_unsigned(const JsonScalar& s, std::uint64_t& out, std::uint64_t max, std::string_view name);
void convert_signed(const JsonScalar& s, std::int64_t& out, std::int64_t min, std::int64_t max,
                    std::string_view name);

template <class T>
void convert(const JsonScalar& s, T& out) requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) {
  constexpr std::string_view name = std::is_signed_v<T> ? (sizeof(T) == 1   ? "i8"
                                                           : sizeof(T) == 2 ? "i16"
                                                           : sizeof(T) == 4 ? "i32"
                                                                            : "i64")
                                                        : (sizeof(T) == 1   ? "u8"
                                                           : sizeof(T) == 2 ? "u16"
                                                           : sizeof(T) == 4 ? "u32"
                                                                            : "u64");
  if constexpr (std::is_signed_v<T>) {
    std::int64_t v = 0;
    convert_signed(s, v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), name);
    out = static_cast<T>(v);
  } else {
    std::uint64_t v = 0;
    convert_unsigned(s, v, std::numeric_limits<T>::max(), name);
    out = static_cast<T>(v);
  }
}

// --- type traits ---------------------------------------------------------------------------

using shapes::is_optional;
using shapes::is_string_map;
using shapes::is_vector;
template <class T>
concept JsonValueType = std::is_same_v<T, nlohmann::json> || std::is_same_v<T, nlohmann::ordered_json>;
template <class T>
concept HasJsonCodec = requires(const nlohmann::json& v) {
  JsonCodec<T>::from_json(v);
};

// What a record's describe says about it, computed once per type.
template <class T>
const DescribeProbe& shape_of() {
  static const DescribeProbe shape = probe_record<T>();
  return shape;
}

// How a record names itself in errors: "struct X" or "struct variant Enum::Variant".
struct RecordKind {
  std::string_view name;
  std::string_view variant;  // empty for a plain record
  std::string text() const {
    if (variant.empty()) return "struct " + std::string(name);
    return "struct variant " + std::string(name) + "::" + std::string(variant);
  }
};

// --- record core, shared by both sources ----------------------------------------------------

// Field visitors only ever see plain records; the no-op tagged() keeps them compiling for all.
struct PlainFieldVisitor {
  void record(std::string_view) {}
  template <class Variant>
  void tagged(std::string_view, std::string_view, Variant&) {}
};

// Reads one member value per matching key; `Obj` supplies next_key/read/skip.
template <class Obj>
struct KeyDispatch : PlainFieldVisitor {
  Obj& obj;
  std::string_view key;
  std::vector<char>& seen;
  std::size_t index = 0;
  bool matched = false;
  template <class F>
  void operator()(const F& f) {
    std::size_t i = index++;
    if (matched || !f.matches(key)) return;
    matched = true;
    if (seen[i]) fail_unpositioned("duplicate field `" + std::string(f.key) + "`");
    seen[i] = 1;
    obj.read(*f.value);
  }
};

struct FinishObject : PlainFieldVisitor {
  const std::vector<char>& seen;
  std::size_t index = 0;
  template <class F>
  void operator()(const F& f) {
    if (seen[index++]) return;
    if constexpr (F::may_be_absent()) {
      *f.value = f.absent_value();
    } else {
      fail_unpositioned("missing field `" + std::string(f.key) + "`");
    }
  }
};

template <class Obj, class T>
void read_object_fields(Obj& obj, T& out, std::size_t field_count) {
  std::vector<char> seen(field_count, 0);
  std::string_view key;
  while (obj.next_key(key)) {
    KeyDispatch<Obj> d{{}, obj, key, seen};
    describe(d, out);
    if (!d.matched) obj.skip();
  }
  FinishObject f{{}, seen};
  describe(f, out);
}

template <class Arr>
struct ArrayFields : PlainFieldVisitor {
  Arr& arr;
  const RecordKind& kind;
  std::size_t count;
  std::size_t index = 0;
  template <class F>
  void operator()(const F& f) {
    std::size_t i = index++;
    if (arr.next()) {
      arr.read(*f.value);
    } else if constexpr (!std::is_same_v<typename F::default_policy, NoDefault>) {
      *f.value = f.absent_value();
    } else {
      fail_unpositioned(invalid_length_text(i, record_length_text(kind.text(), count)));
    }
  }
};

// --- the two sources -----------------------------------------------------------------------

template <class T>
void read_text(JsonTextIn& in, T& out);
template <class T>
void read_value(const nlohmann::json& v, T& out);

struct TextObj {
  JsonTextIn& in;
  bool first = true;
  bool next_key(std::string_view& key) { return in.next_key(first, key); }
  template <class M>
  void read(M& m) {
    in.colon();
    read_text(in, m);
  }
  void skip() {
    in.colon();
    in.skip_value();
  }
};

struct TextArr {
  JsonTextIn& in;
  bool first = true;
  bool next() { return in.next_element(first); }
  template <class M>
  void read(M& m) {
    read_text(in, m);
  }
};

// Members of an object value, in the order given (a parsed object: ascending key bytes).
struct ValueObj {
  std::vector<std::pair<std::string_view, const nlohmann::json*>> members;
  std::size_t i = 0;
  const nlohmann::json* cur = nullptr;
  bool next_key(std::string_view& key) {
    if (i >= members.size()) return false;
    key = members[i].first;
    cur = members[i].second;
    ++i;
    return true;
  }
  template <class M>
  void read(M& m) {
    read_value(*cur, m);
  }
  void skip() {}
};

// Elements of an array value. Too many elements: "invalid length <n>, expected fewer elements
// in array" for a parsed array; "... expected <k> elements in sequence" for buffered content.
struct ValueArr {
  std::vector<const nlohmann::json*> items;
  bool content = false;
  std::size_t i = 0;
  bool next() {
    if (i >= items.size()) return false;
    ++i;
    return true;
  }
  template <class M>
  void read(M& m) {
    read_value(*items[i - 1], m);
  }
  void end() const {
    if (i >= items.size()) return;
    if (content) {
      fail_unpositioned(invalid_length_text(
          items.size(), std::to_string(i) + (i == 1 ? " element in sequence" : " elements in sequence")));
    }
    fail_unpositioned(invalid_length_text(items.size(), "fewer elements in array"));
  }
};

ValueObj value_members(const nlohmann::json& object);
ValueArr value_items(const nlohmann::json& array);

// Runs `body` inside a text object or array; an unpositioned failure gets its position after
// the reader has consumed what it consumes after a failure.
template <class Body>
void text_container(JsonTextIn& in, bool object, Body&& body) {
  object ? in.begin_object() : in.begin_array();
  try {
    body();
  } catch (JsonReadError& e) {
    if (!e.at) {
      object ? in.end_object_after_error() : in.end_array_after_error();
      in.fix(e);
    }
    throw;
  }
  object ? in.end_object() : in.end_array();
}

template <class Body>
void text_object(JsonTextIn& in, Body&& body) {
  text_container(in, true, body);
}

template <class Body>
void text_array(JsonTextIn& in, Body&& body) {
  text_container(in, false, body);
}

template <class T>
void read_plain_record_text(JsonTextIn& in, T& out, const RecordKind& kind) {
  const std::size_t count = shape_of<T>().fields;
  int c = in.peek_ws();
  if (c == '{') {
    text_object(in, [&] {
      TextObj obj{in};
      read_object_fields(obj, out, count);
    });
  } else if (c == '[') {
    text_array(in, [&] {
      TextArr arr{in};
      ArrayFields<TextArr> a{{}, arr, kind, count};
      describe(a, out);
    });
  } else {
    JsonScalar s = in.scalar();
    in.mismatch(invalid_type_text(s, kind.text()));
  }
}

template <class T>
void read_plain_record_members(ValueObj& obj, T& out) {
  read_object_fields(obj, out, shape_of<T>().fields);
}

template <class T>
void read_plain_record_items(ValueArr& arr, T& out, const RecordKind& kind) {
  ArrayFields<ValueArr> a{{}, arr, kind, shape_of<T>().fields};
  describe(a, out);
  arr.end();
}

template <class T>
void read_plain_record_value(const nlohmann::json& v, T& out, const RecordKind& kind) {
  if (v.is_object()) {
    ValueObj obj = value_members(v);
    read_plain_record_members(obj, out);
  } else if (v.is_array()) {
    ValueArr arr = value_items(v);
    read_plain_record_items(arr, out, kind);
  } else {
    fail_unpositioned(invalid_type_text(scalar_of(v), kind.text()));
  }
}

// --- internally tagged enums -----------------------------------------------------------------

// The tag and the other members (object form) or values (array form) of a tagged enum, as
// buffered before the variant is known.
struct TaggedContent {
  std::size_t variant = 0;
  bool is_array = false;
  std::vector<std::pair<std::string, nlohmann::json>> owned_members;  // text input
  std::vector<nlohmann::json> owned_items;                            // text input
  ValueObj members;
  ValueArr items;
};

template <class Variant, std::size_t... I>
void variant_names(std::vector<std::string_view>& out, std::index_sequence<I...>) {
  (out.push_back(shape_of<std::variant_alternative_t<I, Variant>>().name), ...);
}

template <class Variant>
const std::vector<std::string_view>& variant_names() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> n;
    variant_names<Variant>(n, std::make_index_sequence<std::variant_size_v<Variant>>{});
    return n;
  }();
  return names;
}

std::size_t variant_index(std::string_view word, const std::vector<std::string_view>& names);

template <class Variant, std::size_t I = 0>
void read_variant_content(TaggedContent& c, Variant& out, std::string_view enum_name) {
  if constexpr (I < std::variant_size_v<Variant>) {
    if (c.variant != I) return read_variant_content<Variant, I + 1>(c, out, enum_name);
    using Alt = std::variant_alternative_t<I, Variant>;
    Alt alt{};
    RecordKind kind{enum_name, shape_of<Alt>().name};
    if (c.is_array) {
      read_plain_record_items(c.items, alt, kind);
    } else {
      read_plain_record_members(c.members, alt);
    }
    out = std::move(alt);
  }
}

void collect_tagged_text(JsonTextIn& in, TaggedContent& c, std::string_view enum_name,
                         std::string_view tag_key, const std::vector<std::string_view>& names);
void collect_tagged_value(const nlohmann::json& v, TaggedContent& c, std::string_view enum_name,
                          std::string_view tag_key, const std::vector<std::string_view>& names);

struct TaggedTextReader {
  JsonTextIn& in;
  void record(std::string_view) {}
  template <class F>
  void operator()(const F&) {}
  template <class Variant>
  void tagged(std::string_view name, std::string_view tag_key, Variant& member) {
    TaggedContent c;
    collect_tagged_text(in, c, name, tag_key, variant_names<Variant>());
    read_variant_content(c, member, name);
  }
};

struct TaggedValueReader {
  const nlohmann::json& v;
  void record(std::string_view) {}
  template <class F>
  void operator()(const F&) {}
  template <class Variant>
  void tagged(std::string_view name, std::string_view tag_key, Variant& member) {
    TaggedContent c;
    collect_tagged_value(v, c, name, tag_key, variant_names<Variant>());
    read_variant_content(c, member, name);
  }
};

// --- unit enums -------------------------------------------------------------------------------

template <DescribedEnum E>
const std::vector<std::string_view>& enum_words() {
  static const std::vector<std::string_view> words = [] {
    std::vector<std::string_view> w;
    for (const auto& e : describe_enum(E{})) w.push_back(e.word);
    return w;
  }();
  return words;
}

template <DescribedEnum E>
E enum_value_of(std::size_t index) {
  return describe_enum(E{})[index].value;
}

// Reads the word of a unit enum (a string, or an object whose one key is the word with null).
std::size_t read_enum_text(JsonTextIn& in, const std::vector<std::string_view>& words);
std::size_t read_enum_value(const nlohmann::json& v, const std::vector<std::string_view>& words);

// --- dispatch ------------------------------------------------------------------------------

template <class T>
void read_text(JsonTextIn& in, T& out) {
  if constexpr (HasJsonCodec<T>) {
    nlohmann::json v;
    parse_text_value(in, v);
    auto r = JsonCodec<T>::from_json(v);
    if (!r) fail_unpositioned(r.error().to_string());
    out = std::move(*r);
  } else if constexpr (JsonValueType<T>) {
    parse_text_value(in, out);
  } else if constexpr (is_optional<T>::value) {
    if (in.peek_ws() == 'n') {
      in.scalar();
      out.reset();
    } else {
      typename T::value_type v{};
      read_text(in, v);
      out = std::move(v);
    }
  } else if constexpr (std::is_same_v<T, std::string>) {
    out.assign(in.string_value("a string"));
  } else if constexpr (std::is_arithmetic_v<T>) {
    JsonScalar s = in.scalar();
    try {
      convert(s, out);
    } catch (JsonReadError& e) {
      in.fix(e);
      throw;
    }
  } else if constexpr (DescribedEnum<T>) {
    out = enum_value_of<T>(read_enum_text(in, enum_words<T>()));
  } else if constexpr (is_vector<T>::value) {
    if (in.peek_ws() != '[') {
      JsonScalar s = in.scalar();
      in.mismatch(invalid_type_text(s, "a sequence"));
    }
    out.clear();
    text_array(in, [&] {
      bool first = true;
      while (in.next_element(first)) {
        out.emplace_back();
        read_text(in, out.back());
      }
    });
  } else if constexpr (is_string_map<T>::value) {
    if (in.peek_ws() != '{') {
      JsonScalar s = in.scalar();
      in.mismatch(invalid_type_text(s, "a map"));
    }
    out.clear();
    text_object(in, [&] {
      bool first = true;
      std::string_view key;
      while (in.next_key(first, key)) {
        std::string k(key);
        in.colon();
        read_text(in, out[k]);
      }
    });
  } else if constexpr (DescribedRecord<T>) {
    const DescribeProbe& shape = shape_of<T>();
    if (shape.is_tagged) {
      TaggedTextReader r{in};
      describe(r, out);
    } else {
      read_plain_record_text(in, out, RecordKind{shape.name, {}});
    }
  } else {
    static_assert(sizeof(T) == 0, "no JSON reading for this type");
  }
}

template <class T>
void read_value(const nlohmann::json& v, T& out) {
  if constexpr (HasJsonCodec<T>) {
    auto r = JsonCodec<T>::from_json(v);
    if (!r) fail_unpositioned(r.error().to_string());
    out = std::move(*r);
  } else if constexpr (JsonValueType<T>) {
    out = T(v);
  } else if constexpr (is_optional<T>::value) {
    if (v.is_null()) {
      out.reset();
    } else {
      typename T::value_type x{};
      read_value(v, x);
      out = std::move(x);
    }
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!v.is_string()) fail_unpositioned(invalid_type_text(scalar_of(v), "a string"));
    out = v.template get_ref<const std::string&>();
  } else if constexpr (std::is_arithmetic_v<T>) {
    convert(scalar_of(v), out);
  } else if constexpr (DescribedEnum<T>) {
    out = enum_value_of<T>(read_enum_value(v, enum_words<T>()));
  } else if constexpr (is_vector<T>::value) {
    if (!v.is_array()) fail_unpositioned(invalid_type_text(scalar_of(v), "a sequence"));
    out.clear();
    out.reserve(v.size());
    for (const auto& e : v) {
      out.emplace_back();
      read_value(e, out.back());
    }
  } else if constexpr (is_string_map<T>::value) {
    if (!v.is_object()) fail_unpositioned(invalid_type_text(scalar_of(v), "a map"));
    out.clear();
    for (auto it = v.begin(); it != v.end(); ++it) read_value(it.value(), out[it.key()]);
  } else if constexpr (DescribedRecord<T>) {
    const DescribeProbe& shape = shape_of<T>();
    if (shape.is_tagged) {
      TaggedValueReader r{v};
      describe(r, out);
    } else {
      read_plain_record_value(v, out, RecordKind{shape.name, {}});
    }
  } else {
    static_assert(sizeof(T) == 0, "no JSON reading for this type");
  }
}

}  // namespace json_detail

// Reads a T from a whole JSON document; the failure keeps its kind and position apart from
// its text, for callers that answer differently for each.
template <class T>
std::expected<T, JsonReadError> read_json_text(std::string_view text,
                                               TrailingText trailing = TrailingText::refuse) {
  JsonTextIn in(text);
  T out{};
  try {
    json_detail::read_text(in, out);
    if (trailing == TrailingText::refuse) in.finish();
  } catch (JsonReadError& e) {
    return std::unexpected(std::move(e));
  }
  return out;
}

// Reads a T from a whole JSON document. The error's kind is ErrorKind::malformed for text that
// is not JSON and ErrorKind::invalid_input for JSON that does not fit T.
template <class T>
Result<T> from_json_text(std::string_view text, TrailingText trailing = TrailingText::refuse) {
  auto r = read_json_text<T>(text, trailing);
  if (!r) return fail(r.error().to_error());
  return std::move(*r);
}

// Reads a T from a parsed value; errors carry no position.
template <class T>
Result<T> from_json_value(const nlohmann::json& value) {
  T out{};
  try {
    json_detail::read_value(value, out);
  } catch (JsonReadError& e) {
    return fail(e.to_error());
  }
  return out;
}

}  // namespace tavrin::codec
