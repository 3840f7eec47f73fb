// Reading a described record straight from the YAML parser's events, with no document tree:
// each value goes into its field as its event passes. The values are the ones from_yaml gives
// (yaml_read.h has the rules). Where the events alone cannot settle a text the same way (any
// error, an alias, a tag on a value read, a type without an event form) the read gives none, and
// the caller reads the text with from_yaml, whose values and error texts are then the answer:
//
//   if (auto fast = codec::from_yaml_events<Thing>(text)) return *fast;
//   return codec::from_yaml<Thing>(text);
#pragma once

#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "codec/describe.h"
#include "codec/yaml_events.h"
#include "codec/yaml_hook.h"
#include "codec/yaml_scalar.h"
#include "codec/yaml_value.h"

namespace tavrin::codec {

// A scalar type with a wire form of its own read from one scalar event; none where the
// document reader would refuse it.
template <class T>
struct YamlEventCodec {};
template <class T>
concept YamlEventReadHook = requires(const YamlEvent& e) {
  { YamlEventCodec<T>::read(e) } -> std::same_as<std::optional<T>>;
};

namespace yaml_event_detail {

// Reads the value that begins with `first` into `out`; false hands the text to the document
// reader.
template <class T>
bool read_value(YamlEventStream& s, const YamlEvent& first, T& out);

inline bool is_plain_null(const YamlEvent& e) {
  return e.kind == YamlEventKind::scalar && e.style == YamlStyle::plain && !e.tagged && is_yaml_null(e.text);
}
inline bool is_empty_plain(const YamlEvent& e) {
  return e.kind == YamlEventKind::scalar && e.style == YamlStyle::plain && e.text.empty();
}
// A scalar as a number or boolean reads it: typed when plain, a text when quoted or a block.
inline std::optional<YamlTyped> typed(const YamlEvent& e) {
  if (e.kind != YamlEventKind::scalar || e.tagged) return std::nullopt;
  return e.style == YamlStyle::plain ? type_plain_scalar(e.text) : YamlTyped{};
}

// Passes over the value that begins with `first`, however deep.
inline bool skip_value(YamlEventStream& s, const YamlEvent& first) {
  if (first.kind == YamlEventKind::scalar) return true;
  if (first.kind != YamlEventKind::sequence_start && first.kind != YamlEventKind::mapping_start) return false;
  YamlEvent e;
  for (int open = 1; open > 0;) {
    if (!s.next(e)) return false;
    if (e.kind == YamlEventKind::sequence_start || e.kind == YamlEventKind::mapping_start) ++open;
    if (e.kind == YamlEventKind::sequence_end || e.kind == YamlEventKind::mapping_end) --open;
  }
  return true;
}

using FieldReader = bool (*)(YamlEventStream&, const YamlEvent&, void*);

template <class F>
bool read_field(YamlEventStream& s, const YamlEvent& first, void* member) {
  return read_value(s, first, *static_cast<F*>(member));
}

// Built once per record type: each field's place in the record and how to read it, by key.
struct EventRecordTable {
  struct Field {
    std::ptrdiff_t offset;
    FieldReader read;
  };
  bool tagged = false;
  std::vector<Field> fields;
  std::unordered_map<std::string_view, std::uint16_t> index;  // keys and their alternatives
};

template <class T>
struct EventTableBuilder {
  EventRecordTable& table;
  T* base;
  void record(std::string_view) {}
  template <class F>
  void operator()(const F& f) {
    const auto idx = static_cast<std::uint16_t>(table.fields.size());
    table.fields.push_back({reinterpret_cast<char*>(f.value) - reinterpret_cast<char*>(base),
                            &read_field<typename F::value_type>});
    table.index.emplace(f.key, idx);
    for (auto a : f.aliases)
      if (!a.empty()) table.index.emplace(a, idx);
  }
  template <class V>
  void tagged(std::string_view, std::string_view, V&) {
    table.tagged = true;
  }
};

template <class T>
const EventRecordTable& event_record_table() {
  static const EventRecordTable table = [] {
    EventRecordTable t;
    T scratch{};
    EventTableBuilder<T> builder{t, &scratch};
    describe(builder, scratch);
    return t;
  }();
  return table;
}

// Absent fields take their defaults; a required one missing is the document reader's to word.
struct FinishEventFields {
  const std::vector<std::uint8_t>& seen;
  std::size_t i = 0;
  bool ok = true;
  void record(std::string_view) {}
  template <class F>
  void operator()(const F& f) {
    const std::size_t idx = i++;
    if (!ok || seen[idx]) return;
    if constexpr (F::may_be_absent())
      *f.value = f.absent_value();
    else
      ok = false;
  }
  template <class V>
  void tagged(std::string_view, std::string_view, V&) {}
};

template <class T>
bool read_record(YamlEventStream& s, const YamlEvent& first, T& out) {
  const EventRecordTable& table = event_record_table<T>();
  if (table.tagged) return false;
  std::vector<std::uint8_t> seen(table.fields.size());
  if (first.kind == YamlEventKind::mapping_start) {
    for (YamlEvent key;;) {
      if (!s.next(key)) return false;
      if (key.kind == YamlEventKind::mapping_end) break;
      if (key.kind != YamlEventKind::scalar) return false;
      const auto it = table.index.find(key.text);
      YamlEvent value;
      if (!s.next(value)) return false;
      if (it == table.index.end()) {
        if (!skip_value(s, value)) return false;
        continue;
      }
      if (seen[it->second]) return false;
      seen[it->second] = 1;
      const auto& field = table.fields[it->second];
      if (!field.read(s, value, reinterpret_cast<char*>(&out) + field.offset)) return false;
    }
  } else if (!is_empty_plain(first)) {
    return false;
  }
  FinishEventFields finish{seen};
  describe(finish, out);
  return finish.ok;
}

template <class T>
bool read_value(YamlEventStream& s, const YamlEvent& first, T& out) {
  using namespace yaml_detail;
  const bool scalar = first.kind == YamlEventKind::scalar;
  if constexpr (YamlEventReadHook<T>) {
    auto v = YamlEventCodec<T>::read(first);
    if (!v) return false;
    out = std::move(*v);
    return true;
  } else if constexpr (YamlReadHook<T> || std::is_same_v<T, YamlValue>) {
    return false;  // no event form: the document reader reads it
  } else if constexpr (std::is_same_v<T, bool>) {
    const auto t = typed(first);
    if (!t || t->kind != YamlScalarKind::boolean) return false;
    out = t->boolean;
    return true;
  } else if constexpr (Integer<T>) {
    const auto t = typed(first);
    if (!t) return false;
    if constexpr (std::is_signed_v<T>) {
      if (t->kind != YamlScalarKind::integer || t->integer < std::numeric_limits<T>::min() ||
          t->integer > std::numeric_limits<T>::max())
        return false;
      out = static_cast<T>(t->integer);
    } else {
      std::uint64_t v = 0;
      if (t->kind == YamlScalarKind::unsigned_integer)
        v = t->unsigned_integer;
      else if (t->kind == YamlScalarKind::integer && t->integer >= 0)
        v = static_cast<std::uint64_t>(t->integer);
      else
        return false;
      if (v > std::numeric_limits<T>::max()) return false;
      out = static_cast<T>(v);
    }
    return true;
  } else if constexpr (std::is_floating_point_v<T>) {
    const auto t = typed(first);
    if (!t) return false;
    double v = 0;
    if (t->kind == YamlScalarKind::floating)
      v = t->floating;
    else if (t->kind == YamlScalarKind::integer)
      v = static_cast<double>(t->integer);
    else if (t->kind == YamlScalarKind::unsigned_integer)
      v = static_cast<double>(t->unsigned_integer);
    else
      return false;
    out = static_cast<T>(v);
    return true;
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!scalar) return false;
    out.assign(first.text);
    return true;
  } else if constexpr (optional_of<T>::value) {
    if (is_plain_null(first)) {
      out.reset();
      return true;
    }
    typename optional_of<T>::type inner{};
    if (!read_value(s, first, inner)) return false;
    out = std::move(inner);
    return true;
  } else if constexpr (vector_of<T>::value) {
    out.clear();
    if (is_empty_plain(first)) return true;
    if (first.kind != YamlEventKind::sequence_start) return false;
    for (YamlEvent e;;) {
      if (!s.next(e)) return false;
      if (e.kind == YamlEventKind::sequence_end) return true;
      if (!read_value(s, e, out.emplace_back())) return false;
    }
  } else if constexpr (text_map_of<T>::value) {
    return false;
  } else if constexpr (DescribedEnum<T>) {
    if (!scalar) return false;
    const auto v = enum_from_word<T>(first.text);
    if (!v) return false;
    out = *v;
    return true;
  } else {
    static_assert(DescribedRecord<T>, "no YAML form for this type: describe it or specialise YamlCodec");
    return read_record(s, first, out);
  }
}

}  // namespace yaml_event_detail

// Parses `text` as one YAML document, reading its root as a T from the parser's events; none
// where the document reader must decide (see above).
template <class T>
std::optional<T> from_yaml_events(std::string_view text) {
  YamlEventStream s(text);
  YamlEvent e;
  if (!s.next_is(YamlEventKind::stream_start) || !s.next_is(YamlEventKind::document_start) || !s.next(e))
    return std::nullopt;
  std::optional<T> out(std::in_place);
  if (!yaml_event_detail::read_value(s, e, *out) || !s.next_is(YamlEventKind::document_end) ||
      !s.next_is(YamlEventKind::stream_end))
    return std::nullopt;
  return out;
}

}  // namespace tavrin::codec
