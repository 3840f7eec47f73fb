// The one output interface of the JSON writers: record writers, JsonCodec<T> hooks and value
// dumps all emit through a JsonSink, which either prints text (JsonTextSink) or builds an
// nlohmann value (JsonValueSink).
//
// Call order: begin_object, then key + one value per member, end_object; begin_array, values,
// end_array. A value without an enclosing container is the whole document.
#pragma once

#include <cstdint>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace tavrin::codec {

class JsonSink {
 public:
  virtual ~JsonSink() = default;
  virtual void null() = 0;
  virtual void boolean(bool value) = 0;
  virtual void i64(std::int64_t value) = 0;
  virtual void u64(std::uint64_t value) = 0;
  virtual void f64(double value) = 0;  // non-finite values become null
  virtual void f32(float value) = 0;
  virtual void string(std::string_view value) = 0;
  virtual void begin_object() = 0;
  virtual void key(std::string_view key) = 0;
  virtual void end_object() = 0;
  virtual void begin_array() = 0;
  virtual void end_array() = 0;
  // Any JSON value, written whole.
  virtual void value(const nlohmann::json& value) = 0;
  virtual void value(const nlohmann::ordered_json& value) = 0;
};

// Per-format hook for types with a wire form of their own (untagged unions, numbers kept as
// text, ...). A specialisation provides
//   static Result<T> from_json(const nlohmann::json& value);   // error text without position
//   static void to_json(JsonSink& out, const T& value);
// Text input is parsed into a value first; a failure then gets the position where the value ends.
template <class T>
struct JsonCodec;

enum class JsonStyle { compact, pretty };

}  // namespace tavrin::codec
