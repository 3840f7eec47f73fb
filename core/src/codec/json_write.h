// Writing described records (codec/describe.h) and plain values as JSON. Records come out as
// one object with their keys in declared order (skip rules honoured); a tagged enum as an
// object whose first key is the tag. Written as text the order stays; turned into an
// nlohmann::json value the keys end up sorted by bytes.
// Include only in .cpp files: it pulls in nlohmann/json.hpp.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "codec/describe.h"
#include "codec/json_read.h"
#include "codec/json_sink.h"
#include "codec/json_text_sink.h"
#include "codec/json_value_sink.h"

namespace tavrin::codec {

template <class T>
void write_json(JsonSink& out, const T& value);

namespace json_detail {

template <class T>
concept HasJsonWriter = requires(JsonSink& s, const T& t) {
  JsonCodec<T>::to_json(s, t);
};

struct FieldWriter {
  JsonSink& out;
  void record(std::string_view) {}
  template <class F>
  void operator()(const F& f) {
    if (f.skipped()) return;
    out.key(f.key);
    write_json(out, *f.value);
  }
  template <class Variant>
  void tagged(std::string_view, std::string_view tag_key, Variant& member) {
    std::visit(
        [&](auto& alt) {
          using Alt = std::remove_cvref_t<decltype(alt)>;
          out.key(tag_key);
          out.string(shape_of<Alt>().name);
          describe(*this, alt);
        },
        member);
  }
};

}  // namespace json_detail

template <class T>
void write_json(JsonSink& out, const T& value) {
  using namespace json_detail;
  if constexpr (HasJsonWriter<T>) {
    JsonCodec<T>::to_json(out, value);
  } else if constexpr (JsonValueType<T>) {
    out.value(value);
  } else if constexpr (is_optional<T>::value) {
    if (value) {
      write_json(out, *value);
    } else {
      out.null();
    }
  } else if constexpr (std::is_same_v<T, bool>) {
    out.boolean(value);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    out.i64(value);
  } else if constexpr (std::is_integral_v<T>) {
    out.u64(value);
  } else if constexpr (std::is_same_v<T, float>) {
    out.f32(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    out.f64(static_cast<double>(value));
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    out.string(value);
  } else if constexpr (DescribedEnum<T>) {
    out.string(enum_word(value));
  } else if constexpr (is_vector<T>::value) {
    out.begin_array();
    for (const auto& e : value) write_json(out, e);
    out.end_array();
  } else if constexpr (is_string_map<T>::value) {
    out.begin_object();
    for (const auto& [k, v] : value) {
      out.key(k);
      write_json(out, v);
    }
    out.end_object();
  } else if constexpr (DescribedRecord<T>) {
    out.begin_object();
    FieldWriter w{out};
    describe(w, const_cast<T&>(value));
    out.end_object();
  } else {
    static_assert(sizeof(T) == 0, "no JSON writing for this type");
  }
}

template <class T>
std::string to_json_text(const T& value, JsonStyle style = JsonStyle::compact) {
  std::string s;
  JsonTextSink sink(s, style);
  write_json(sink, value);
  return s;
}

// The value form: object keys sorted by bytes.
template <class T>
nlohmann::json to_json_value(const T& value) {
  JsonValueSink<nlohmann::json> sink;
  write_json(sink, value);
  return std::move(sink.result());
}

// The value form keeping declared key order.
template <class T>
nlohmann::ordered_json to_ordered_json_value(const T& value) {
  JsonValueSink<nlohmann::ordered_json> sink;
  write_json(sink, value);
  return std::move(sink.result());
}

}  // namespace tavrin::codec
