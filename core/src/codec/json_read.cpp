/*
 * Turns JSON text and already parsed values into trees, scalars and enum indexes for the
 * record-reading templates. parse_into walks a JsonTextIn recursively and builds either kind of
 * nlohmann tree; parse_json and parse_ordered_json wrap it and turn a thrown JsonReadError into a
 * failed Result. The convert functions take a JsonScalar from either source and throw without a
 * position, which a text caller adds afterwards. The tagged-enum collectors gather the content
 * first, because an object's tag may come after other members and only the tag tells which fields
 * to expect.
 */
#include "codec/json_read.h"

#include <limits>

namespace tavrin::codec {

JsonScalar scalar_of(const nlohmann::json& value) {
  using V = nlohmann::json::value_t;
  JsonScalar s;
  switch (value.type()) {
    case V::null:
    case V::discarded:
      s.kind = JsonScalar::Kind::null;
      break;
    case V::boolean:
      s.kind = JsonScalar::Kind::boolean;
      s.boolean = value.get<bool>();
      break;
    case V::number_integer: {
      auto i = value.get<std::int64_t>();
      // Non-negative integers come out as pos_int however nlohmann stored them: a json built from
      // int 5 is number_integer, yet gives pos_int with u = 5. The convert functions rely on this
      // and treat neg_int as below zero.
      if (i >= 0) {
        s.kind = JsonScalar::Kind::pos_int;
        s.u = static_cast<std::uint64_t>(i);
      } else {
        s.kind = JsonScalar::Kind::neg_int;
        s.i = i;
      }
      break;
    }
    case V::number_unsigned:
      s.kind = JsonScalar::Kind::pos_int;
      s.u = value.get<std::uint64_t>();
      break;
    case V::number_float:
      s.kind = JsonScalar::Kind::floating;
      s.f = value.get<double>();
      break;
    case V::string:
      s.kind = JsonScalar::Kind::string;
      s.text = value.get_ref<const std::string&>();
      break;
    case V::array:
    case V::binary:
      s.kind = JsonScalar::Kind::array;
      break;
    case V::object:
      s.kind = JsonScalar::Kind::object;
      break;
  }
  return s;
}

namespace json_detail {

// The wording depends on the count: one name gives "expected `a`", two give "`a` or `b`", three or
// more give "one of `a`, `b`, `c`", and none says that there are no variants.
std::string unknown_variant_text(std::string_view word, const std::string_view* names, std::size_t count) {
  std::string s = "unknown variant `";
  s += word;
  s += "`, expected ";
  if (count == 0) return "unknown variant `" + std::string(word) + "`, there are no variants";
  if (count == 2) {
    s += "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
    return s;
  }
  if (count > 2) s += "one of ";
  for (std::size_t i = 0; i < count; ++i) {
    if (i) s += ", ";
    s += "`";
    s += names[i];
    s += "`";
  }
  return s;
}

std::string invalid_length_text(std::size_t n, std::string_view expected) {
  return "invalid length " + std::to_string(n) + ", expected " + std::string(expected);
}

std::string record_length_text(std::string_view kind, std::size_t fields) {
  return std::string(kind) + " with " + std::to_string(fields) + (fields == 1 ? " element" : " elements");
}

void convert(const JsonScalar& s, bool& out) {
  if (s.kind != JsonScalar::Kind::boolean) fail_unpositioned(invalid_type_text(s, "a boolean"));
  out = s.boolean;
}

void convert(const JsonScalar& s, std::string& out) {
  if (s.kind != JsonScalar::Kind::string) fail_unpositioned(invalid_type_text(s, "a string"));
  out.assign(s.text);
}

namespace {
template <class F>
void convert_float(const JsonScalar& s, F& out, std::string_view name) {
  switch (s.kind) {
    case JsonScalar::Kind::pos_int:
      // Integers are accepted for floating targets, so `5` reads as 5.0; large ones may lose
      // digits, as 2^53 + 1 does in a double.
      out = static_cast<F>(s.u);
      return;
    case JsonScalar::Kind::neg_int:
      out = static_cast<F>(s.i);
      return;
    case JsonScalar::Kind::floating:
      out = static_cast<F>(s.f);
      return;
    default:
      fail_unpositioned(invalid_type_text(s, name));
  }
}
}  // namespace

void convert(const JsonScalar& s, double& out) {
  convert_float(s, out, "f64");
}
void convert(const JsonScalar& s, float& out) {
  convert_float(s, out, "f32");
}

// `max` is the limit of the real target type, since the result travels as 64 bits and the caller
// narrows it. For u8, 300 fails as an invalid value and so does -1, being integers out of range,
// whereas 2.5 or a string is an invalid type.
void convert_unsigned(const JsonScalar& s, std::uint64_t& out, std::uint64_t max, std::string_view name) {
  if (s.kind == JsonScalar::Kind::pos_int) {
    if (s.u > max)
      fail_unpositioned("invalid value: " + unexpected_text(s) + ", expected " + std::string(name));
    out = s.u;
    return;
  }
  if (s.kind == JsonScalar::Kind::neg_int) {
    fail_unpositioned("invalid value: " + unexpected_text(s) + ", expected " + std::string(name));
  }
  fail_unpositioned(invalid_type_text(s, name));
}

void convert_signed(const JsonScalar& s, std::int64_t& out, std::int64_t min, std::int64_t max,
                    std::string_view name) {
  if (s.kind == JsonScalar::Kind::pos_int) {
    // Compared as unsigned before the cast: 2^63 would otherwise turn negative as int64 and slip
    // under `max`. For i8, 200 > 127 fails here.
    if (s.u > static_cast<std::uint64_t>(max)) {
      fail_unpositioned("invalid value: " + unexpected_text(s) + ", expected " + std::string(name));
    }
    out = static_cast<std::int64_t>(s.u);
    return;
  }
  if (s.kind == JsonScalar::Kind::neg_int) {
    if (s.i < min)
      fail_unpositioned("invalid value: " + unexpected_text(s) + ", expected " + std::string(name));
    out = s.i;
    return;
  }
  fail_unpositioned(invalid_type_text(s, name));
}

namespace {

// scalar() tells the kind first; the content of a container is then read by the begin, next and
// end calls, recursing once per nesting level. An exception leaves `out` half built, so callers
// must drop it on failure.
template <class J>
void parse_into(JsonTextIn& in, J& out) {
  JsonScalar s = in.scalar();
  switch (s.kind) {
    case JsonScalar::Kind::null:
      out = nullptr;
      return;
    case JsonScalar::Kind::boolean:
      out = s.boolean;
      return;
    case JsonScalar::Kind::pos_int:
      out = s.u;
      return;
    case JsonScalar::Kind::neg_int:
      out = s.i;
      return;
    case JsonScalar::Kind::floating:
      out = s.f;
      return;
    case JsonScalar::Kind::string:
      out = std::string(s.text);
      return;
    case JsonScalar::Kind::array: {
      out = J::array();
      auto& arr = out.template get_ref<typename J::array_t&>();
      in.begin_array();
      bool first = true;
      while (in.next_element(first)) {
        arr.emplace_back();
        parse_into(in, arr.back());
      }
      in.end_array();
      return;
    }
    case JsonScalar::Kind::object: {
      out = J::object();
      auto& obj = out.template get_ref<typename J::object_t&>();
      in.begin_object();
      bool first = true;
      std::string_view key;
      while (in.next_key(first, key)) {
        // A repeated key finds the slot it already has, and parse_into replaces its content:
        // {"a":1,"a":2} ends with a = 2. In the ordered type the key keeps its first place.
        J& slot = obj[std::string(key)];
        in.colon();
        parse_into(in, slot);
      }
      in.end_object();
      return;
    }
  }
}

template <class J>
Result<J> parse_document(std::string_view text) {
  JsonTextIn in(text);
  J out;
  try {
    parse_into(in, out);
    // Without this, text after the first complete value would go unnoticed, as parse_into stops at
    // its end.
    in.finish();
  } catch (JsonReadError& e) {
    return fail(e.to_error());
  }
  return out;
}

}  // namespace

void parse_text_value(JsonTextIn& in, nlohmann::json& out) {
  parse_into(in, out);
}
void parse_text_value(JsonTextIn& in, nlohmann::ordered_json& out) {
  parse_into(in, out);
}

// Keys and values both point into `object`, so it must outlive the result and stay unchanged.
ValueObj value_members(const nlohmann::json& object) {
  ValueObj obj;
  const auto& map = object.get_ref<const nlohmann::json::object_t&>();
  obj.members.reserve(map.size());
  for (const auto& [k, v] : map) obj.members.emplace_back(k, &v);
  return obj;
}

ValueArr value_items(const nlohmann::json& array) {
  ValueArr arr;
  const auto& items = array.get_ref<const nlohmann::json::array_t&>();
  arr.items.reserve(items.size());
  for (const auto& v : items) arr.items.push_back(&v);
  return arr;
}

// A miss returns names.size(), one past the last index, which both lookup functions test for.
std::size_t variant_index(std::string_view word, const std::vector<std::string_view>& names) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == word) return i;
  return names.size();
}

namespace {

std::size_t lookup_or_fail_text(JsonTextIn& in, std::string_view word,
                                const std::vector<std::string_view>& names) {
  std::size_t i = variant_index(word, names);
  if (i == names.size()) in.mismatch(unknown_variant_text(word, names.data(), names.size()));
  return i;
}

std::size_t lookup_or_fail(std::string_view word, const std::vector<std::string_view>& names) {
  std::size_t i = variant_index(word, names);
  if (i == names.size()) fail_unpositioned(unknown_variant_text(word, names.data(), names.size()));
  return i;
}

std::string_view text_word(JsonTextIn& in) {
  return in.string_value("variant identifier");
}

std::size_t value_word(const nlohmann::json& v, const std::vector<std::string_view>& names) {
  if (!v.is_string()) fail_unpositioned(invalid_type_text(scalar_of(v), "variant identifier"));
  return lookup_or_fail(v.get_ref<const std::string&>(), names);
}

}  // namespace

// Members other than the tag are buffered as parsed trees, as the tag may stand anywhere. With
// tag_key "t", {"x":1,"t":"b"} leaves x in owned_members and sets variant to the index of b.
// Failures thrown without a position inside the body get one from text_object.
void collect_tagged_text(JsonTextIn& in, TaggedContent& c, std::string_view enum_name,
                         std::string_view tag_key, const std::vector<std::string_view>& names) {
  int first_char = in.peek_ws();
  if (first_char == '{') {
    text_object(in, [&] {
      bool first = true;
      bool have_tag = false;
      std::string_view key;
      while (in.next_key(first, key)) {
        if (key == tag_key) {
          if (have_tag) fail_unpositioned("duplicate field `" + std::string(tag_key) + "`");
          in.colon();
          c.variant = lookup_or_fail_text(in, text_word(in), names);
          have_tag = true;
        } else {
          std::string k(key);
          in.colon();
          nlohmann::json v;
          parse_text_value(in, v);
          // Repeated keys other than the tag are kept as they come, so KeyDispatch can still
          // report a duplicate field when the variant is read.
          c.owned_members.emplace_back(std::move(k), std::move(v));
        }
      }
      if (!have_tag) fail_unpositioned("missing field `" + std::string(tag_key) + "`");
    });
    // The pointers are taken only when the vector is complete, since growth would move the values
    // and leave earlier pointers dangling.
    for (const auto& [k, v] : c.owned_members) c.members.members.emplace_back(k, &v);
  } else if (first_char == '[') {
    c.is_array = true;
    text_array(in, [&] {
      bool first = true;
      // In array form the tag must be the first element, so an empty array counts as a missing
      // tag.
      if (!in.next_element(first)) fail_unpositioned("missing field `" + std::string(tag_key) + "`");
      c.variant = lookup_or_fail_text(in, text_word(in), names);
      while (in.next_element(first)) {
        c.owned_items.emplace_back();
        parse_text_value(in, c.owned_items.back());
      }
    });
    // Selects the sequence wording in ValueArr::end, whose counts leave out the tag: ["b",1,2]
    // holds two items.
    c.items.content = true;
    for (const auto& v : c.owned_items) c.items.items.push_back(&v);
  } else {
    JsonScalar s = in.scalar();
    in.mismatch(invalid_type_text(s, "internally tagged enum " + std::string(enum_name)));
  }
}

// Borrows instead of buffering: members and items point into `v`, which must stay alive until the
// variant is read, and the owned vectors stay empty. No test for a repeated tag is needed, because
// a parsed object holds each key once.
void collect_tagged_value(const nlohmann::json& v, TaggedContent& c, std::string_view enum_name,
                          std::string_view tag_key, const std::vector<std::string_view>& names) {
  if (v.is_object()) {
    bool have_tag = false;
    for (const auto& [k, member] : v.get_ref<const nlohmann::json::object_t&>()) {
      if (k == tag_key) {
        c.variant = value_word(member, names);
        have_tag = true;
      } else {
        c.members.members.emplace_back(k, &member);
      }
    }
    if (!have_tag) fail_unpositioned("missing field `" + std::string(tag_key) + "`");
  } else if (v.is_array()) {
    c.is_array = true;
    const auto& items = v.get_ref<const nlohmann::json::array_t&>();
    if (items.empty()) fail_unpositioned("missing field `" + std::string(tag_key) + "`");
    c.variant = value_word(items[0], names);
    c.items.content = true;
    for (std::size_t i = 1; i < items.size(); ++i) c.items.items.push_back(&items[i]);
  } else {
    fail_unpositioned(invalid_type_text(scalar_of(v), "internally tagged enum " + std::string(enum_name)));
  }
}

// Accepts "a" or {"a":null} and returns the index of the word. After the null only a closing brace
// is allowed, so a second member fails with "expected value"; -1 from peek_ws means the text has
// ended.
std::size_t read_enum_text(JsonTextIn& in, const std::vector<std::string_view>& words) {
  int c = in.peek_ws();
  if (c == '"') return lookup_or_fail_text(in, in.string_value("a string"), words);
  if (c == '{') {
    in.begin_object();
    std::size_t index = lookup_or_fail_text(in, text_word(in), words);
    in.colon();
    JsonScalar s = in.scalar();
    if (s.kind != JsonScalar::Kind::null) in.mismatch(invalid_type_text(s, "unit"));
    int d = in.peek_ws();
    if (d == '}') {
      in.eat();
      in.leave();
      return index;
    }
    if (d == -1) in.fail("EOF while parsing an object");
    in.fail("expected value");
  }
  if (c == -1) in.fail_peek("EOF while parsing a value");
  in.fail_peek("expected value");
}

std::size_t read_enum_value(const nlohmann::json& v, const std::vector<std::string_view>& words) {
  if (v.is_string()) return lookup_or_fail(v.get_ref<const std::string&>(), words);
  if (v.is_object()) {
    // Must come before begin() is dereferenced, as an empty object has no first member.
    if (v.size() != 1) fail_unpositioned("invalid value: map, expected map with a single key");
    auto it = v.begin();
    std::size_t index = lookup_or_fail(it.key(), words);
    if (!it.value().is_null()) fail_unpositioned(invalid_type_text(scalar_of(it.value()), "unit"));
    return index;
  }
  fail_unpositioned(invalid_type_text(scalar_of(v), "string or map"));
}

}  // namespace json_detail

namespace {

// Files other programs write (an editor's settings.json, a peer's manifest) may begin with a
// UTF-8 byte-order mark; it is not part of the document, so parse_json skips one in front.
std::string_view without_byte_order_mark(std::string_view text) {
  // Positions in later errors count from after the mark, since the reader is given only the
  // shortened text.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return text;
}

}  // namespace

Result<nlohmann::json> parse_json(std::string_view text) {
  return json_detail::parse_document<nlohmann::json>(without_byte_order_mark(text));
}

Result<nlohmann::ordered_json> parse_ordered_json(std::string_view text) {
  return json_detail::parse_document<nlohmann::ordered_json>(without_byte_order_mark(text));
}

}  // namespace tavrin::codec
