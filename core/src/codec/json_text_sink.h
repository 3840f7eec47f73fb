// JsonSink that prints JSON text: compact, or pretty with a two-space indent. Strings escape
// only the quote, the backslash and control characters (\b \f \n \r \t, else \u00xx); floats use
// the shortest round-trip form of float_form.h.
#pragma once

#include <string>
#include <vector>

#include "codec/json_sink.h"

namespace tavrin::codec {

class JsonTextSink final : public JsonSink {
 public:
  // Appends to `out`, which must outlive the sink.
  JsonTextSink(std::string& out, JsonStyle style) : out_(out), pretty_(style == JsonStyle::pretty) {}

  void null() override;
  void boolean(bool value) override;
  void i64(std::int64_t value) override;
  void u64(std::uint64_t value) override;
  void f64(double value) override;
  void f32(float value) override;
  void string(std::string_view value) override;
  void begin_object() override;
  void key(std::string_view key) override;
  void end_object() override;
  void begin_array() override;
  void end_array() override;
  void value(const nlohmann::json& value) override;
  void value(const nlohmann::ordered_json& value) override;

 private:
  void before_value();
  void newline();

  std::string& out_;
  bool pretty_;
  bool after_key_ = false;
  std::vector<bool> has_items_;  // one per open container
};

// JSON text of a value: compact, or pretty with a two-space indent; floats in the shortest
// round-trip form, non-finite numbers as null.
std::string dump_json(const nlohmann::json& value, JsonStyle style = JsonStyle::compact);
std::string dump_json(const nlohmann::ordered_json& value, JsonStyle style = JsonStyle::compact);

// Appends `text` as a JSON string literal.
void append_json_string(std::string& out, std::string_view text);

}  // namespace tavrin::codec
