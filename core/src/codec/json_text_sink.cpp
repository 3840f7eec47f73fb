/*
 * Turns a sequence of sink calls into JSON text appended to the caller's string. Commas, line
 * breaks and indentation follow from two pieces of state: has_items_, a stack with one flag per
 * open container, and after_key_, which says that the next value belongs to a key just written.
 * Value methods go through before_value first, while key() places the separators inside objects.
 * Whole nlohmann values are walked by emit, which replays them as the same calls, and dump_json
 * wraps that for one value.
 */
#include "codec/json_text_sink.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <nlohmann/json.hpp>

#include "codec/float_form.h"

namespace tavrin::codec {
namespace {

// One template serves json and ordered_json, which share the same value_t. Members come out in the
// container's order: sorted by key for json, as inserted for ordered_json. It recurses once per
// nesting level.
template <class J>
void emit(JsonSink& out, const J& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      out.null();
      break;
    case nlohmann::json::value_t::boolean:
      out.boolean(v.template get<bool>());
      break;
    case nlohmann::json::value_t::number_integer:
      out.i64(v.template get<std::int64_t>());
      break;
    case nlohmann::json::value_t::number_unsigned:
      out.u64(v.template get<std::uint64_t>());
      break;
    case nlohmann::json::value_t::number_float:
      out.f64(v.template get<double>());
      break;
    case nlohmann::json::value_t::string:
      out.string(v.template get_ref<const std::string&>());
      break;
    case nlohmann::json::value_t::array:
      out.begin_array();
      for (const auto& e : v) emit(out, e);
      out.end_array();
      break;
    case nlohmann::json::value_t::object:
      out.begin_object();
      for (auto it = v.begin(); it != v.end(); ++it) {
        out.key(it.key());
        emit(out, it.value());
      }
      out.end_object();
      break;
    case nlohmann::json::value_t::binary:
      // JSON has no binary type; writing null still gives a preceding key its value.
      out.null();
      break;
  }
}

}  // namespace

namespace {

// Whether any of the eight bytes needs an escape (a control character, '"' or '\\'), by the
// word-at-a-time tests for a byte below a bound and for a zero byte; exact for the answer.
bool word_needs_escape(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  // A byte below 0x20 wraps when 0x20 is subtracted: 0x1F becomes 0xFF and its high bit marks it,
  // while 0x20 becomes 0. The ~w term drops bytes from 0x80 up. A borrow can mark the byte above a
  // real hit by mistake, but only when there is a hit, so the yes or no answer holds.
  const std::uint64_t control = (w - kOnes * 0x20) & ~w & kHighs;
  // XOR turns a matching byte into zero, and subtracting one from zero sets its high bit.
  const std::uint64_t q = w ^ (kOnes * '"');
  const std::uint64_t quote = (q - kOnes) & ~q & kHighs;
  const std::uint64_t b = w ^ (kOnes * '\\');
  const std::uint64_t backslash = (b - kOnes) & ~b & kHighs;
  return (control | quote | backslash) != 0;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  // Start of the plain bytes not yet copied; they are appended in one piece when an escape or the
  // end is reached.
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Long texts are mostly plain: skip eight bytes at a time while none needs an escape.
    while (i + 8 <= text.size()) {
      std::uint64_t w;
      std::memcpy(&w, text.data() + i, 8);
      if (word_needs_escape(w)) break;
      i += 8;
    }
    // The word loop can stop exactly at the end, as with a plain text of 8 bytes, and text[i]
    // would then be out of range.
    if (i >= text.size()) break;
    auto c = static_cast<unsigned char>(text[i]);
    // Bytes from 0x80 up pass unchanged, so UTF-8 is copied as it is and not checked.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default:
        out.append("\\u00");
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

void JsonTextSink::newline() {
  // Indents by the containers open now, so the end methods pop their flag first and the closing
  // bracket lines up with its parent.
  out_.push_back('\n');
  out_.append(has_items_.size() * 2, ' ');
}

// Writes what must stand before a value. After a key that is nothing, since key() already wrote
// the comma and colon; at the top level it is nothing either; in an array it is a comma from the
// second element on, plus a line break when pretty.
void JsonTextSink::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_items_.empty()) return;
  if (has_items_.back()) out_.push_back(',');
  has_items_.back() = true;
  if (pretty_) newline();
}

void JsonTextSink::null() {
  before_value();
  out_.append("null");
}

void JsonTextSink::boolean(bool value) {
  before_value();
  out_.append(value ? "true" : "false");
}

void JsonTextSink::i64(std::int64_t value) {
  before_value();
  // The longest values, INT64_MIN and UINT64_MAX, take 20 characters. to_chars adds no terminator,
  // so the end comes from r.ptr.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, r.ptr);
}

void JsonTextSink::u64(std::uint64_t value) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, r.ptr);
}

void JsonTextSink::f64(double value) {
  before_value();
  if (!std::isfinite(value)) {
    out_.append("null");
    return;
  }
  append_f64(out_, value);
}

void JsonTextSink::f32(float value) {
  before_value();
  if (!std::isfinite(value)) {
    out_.append("null");
    return;
  }
  append_f32(out_, value);
}

void JsonTextSink::string(std::string_view value) {
  before_value();
  append_json_string(out_, value);
}

void JsonTextSink::begin_object() {
  before_value();
  out_.push_back('{');
  has_items_.push_back(false);
}

// Needs an open object, since it reads the top flag without checking. It must be followed by one
// value, which clears after_key_.
void JsonTextSink::key(std::string_view key) {
  if (has_items_.back()) out_.push_back(',');
  has_items_.back() = true;
  if (pretty_) newline();
  append_json_string(out_, key);
  out_.push_back(':');
  if (pretty_) out_.push_back(' ');
  after_key_ = true;
}

void JsonTextSink::end_object() {
  bool items = has_items_.back();
  has_items_.pop_back();
  // An empty container gets no line break, so it prints as {} in pretty style too.
  if (pretty_ && items) newline();
  out_.push_back('}');
}

void JsonTextSink::begin_array() {
  before_value();
  out_.push_back('[');
  has_items_.push_back(false);
}

void JsonTextSink::end_array() {
  bool items = has_items_.back();
  has_items_.pop_back();
  if (pretty_ && items) newline();
  out_.push_back(']');
}

std::string dump_json(const nlohmann::json& value, JsonStyle style) {
  std::string s;
  // The sink writes straight into s, which is complete once value() returns; there is nothing to
  // flush.
  JsonTextSink sink(s, style);
  sink.value(value);
  return s;
}

std::string dump_json(const nlohmann::ordered_json& value, JsonStyle style) {
  std::string s;
  JsonTextSink sink(s, style);
  sink.value(value);
  return s;
}

void JsonTextSink::value(const nlohmann::json& value) {
  emit(*this, value);
}
void JsonTextSink::value(const nlohmann::ordered_json& value) {
  emit(*this, value);
}

}  // namespace tavrin::codec
