// Writing described records (and the values inside them) as YAML text.
//
//   auto text = codec::to_yaml(note);   // Result<std::string>
//
// Keys in declaration order; skip rules leave keys out; optional values that are written
// anyway come out as null; empty lists as []; texts by the emitter's text rules.
#pragma once

#include <utility>
#include <variant>

#include "codec/yaml_emitter.h"
#include "codec/yaml_hook.h"
#include "codec/yaml_value.h"

namespace tavrin::codec {

// write_yaml and FieldWriter call each other: a record's members go through FieldWriter, which
// comes back here for each member's value, so nested records, lists and maps all take the same
// path.
template <class T>
Result<> write_yaml(YamlEmitter& out, const T& value);

namespace yaml_detail {

// Visitor handed to describe. It writes each kept member as a key and then its value into a
// mapping the caller has already opened, or only tallies them when `count_only` is set. It neither
// opens nor closes that mapping.
struct FieldWriter {
  YamlEmitter& out;
  Result<> status{};
  std::size_t written = 0;
  bool count_only = false;
  void record(std::string_view) {}
  template <class F>
  void operator()(const F& f) {
    // describe cannot be stopped halfway, so after a failure the later fields pass through here
    // and do nothing.
    if (!status || f.skipped()) return;
    ++written;
    if (count_only) return;
    status = out.text(f.key);
    if (status) status = write_yaml(out, *f.value);
  }
  // Puts the tag and the members of the active alternative side by side in the open mapping, with
  // no nested mapping. Counting adds one without visiting the alternative, which is enough: the
  // tag is written even when the alternative has no members.
  template <class Variant>
  void tagged(std::string_view, std::string_view tag_key, Variant& var) {
    ++written;
    if (count_only) return;
    status = std::visit(
        [&](auto& alt) -> Result<> {
          using Alt = std::decay_t<decltype(alt)>;
          if (auto r = out.text(tag_key); !r) return r;
          if (auto r = out.text(probe_record<Alt>().name); !r) return r;
          FieldWriter inner{out};
          describe(inner, alt);
          return inner.status;
        },
        var);
  }
};

}  // namespace yaml_detail

// The first matching branch decides, so a YamlWriteHook replaces the built-in form of a type, even
// for bool or a vector.
template <class T>
Result<> write_yaml(YamlEmitter& out, const T& value) {
  using namespace yaml_detail;
  if constexpr (YamlWriteHook<T>) {
    return YamlCodec<T>::write(out, value);
  } else if constexpr (std::is_same_v<T, bool>) {
    return out.boolean(value);
  } else if constexpr (Integer<T>) {
    if constexpr (std::is_signed_v<T>) {
      return out.integer(static_cast<std::int64_t>(value));
    } else {
      return out.unsigned_integer(static_cast<std::uint64_t>(value));
    }
  } else if constexpr (std::is_floating_point_v<T>) {
    return out.floating(static_cast<double>(value));
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return out.text(value);
  } else if constexpr (std::is_same_v<T, YamlValue>) {
    return out.value(value);
  } else if constexpr (optional_of<T>::value) {
    if (!value) return out.null_value();
    return write_yaml(out, *value);
  } else if constexpr (vector_of<T>::value) {
    if (value.empty()) return out.empty_sequence();
    if (auto r = out.begin_sequence(); !r) return r;
    for (const auto& item : value)
      if (auto r = write_yaml(out, item); !r) return r;
    return out.end_sequence();
  } else if constexpr (text_map_of<T>::value) {
    if (value.empty()) return out.empty_mapping();
    if (auto r = out.begin_mapping(); !r) return r;
    for (const auto& [k, v] : value) {
      if (auto r = out.text(k); !r) return r;
      if (auto r = write_yaml(out, v); !r) return r;
    }
    return out.end_mapping();
  } else if constexpr (DescribedEnum<T>) {
    return out.scalar(enum_word(value), YamlStyle::plain);
  } else {
    static_assert(DescribedRecord<T>, "no YAML form for this type: describe it or specialise YamlCodec");
    T& record = const_cast<T&>(value);  // describe takes a mutable record; nothing is changed
    // An empty record must become an empty mapping, and that has to be known before the first key
    // goes out. This first pass therefore applies the skip rules and counts without writing; the
    // second pass writes, and must get the same answers from those rules.
    FieldWriter counter{out};
    counter.count_only = true;
    describe(counter, record);
    if (counter.written == 0) return out.empty_mapping();
    if (auto r = out.begin_mapping(); !r) return r;
    FieldWriter writer{out};
    describe(writer, record);
    if (!writer.status) return writer.status;
    return out.end_mapping();
  }
}

// The YAML text of `value`, one implicit document ending in a line feed.
template <class T>
Result<std::string> to_yaml(const T& value) {
  YamlEmitter out;
  if (auto r = write_yaml(out, value); !r) return fail(std::move(r.error()));
  return out.finish();
}

}  // namespace tavrin::codec
