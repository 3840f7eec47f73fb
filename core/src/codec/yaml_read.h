// Reading described records (and the values inside them) from YAML text.
//
//   auto note = codec::from_yaml<AssetFrontmatter>(text);   // Result<AssetFrontmatter>
//
// Record rules: keys matched whole and case-sensitively; unknown keys skipped whatever their
// shape; a key given twice is "duplicate field `key`"; the first missing required key in
// declaration order is "missing field `key`"; an empty plain value (or no document) reads as
// a record without keys. Optional fields are absent for a plain empty, ~, null, Null or NULL;
// a quoted value is never absent. Texts take any scalar as written; numbers and booleans
// take plain scalars only.
#pragma once

#include <array>
#include <cstddef>
#include <unordered_map>
#include <utility>
#include <variant>

#include "codec/yaml_hook.h"
#include "codec/yaml_reader.h"

namespace tavrin::codec {

template <class T>
Result<> read_yaml(YamlReader& r, std::uint32_t id, T& out);

namespace yaml_detail {

using FieldReader = Result<> (*)(YamlReader&, std::uint32_t, void*);

template <class F>
Result<> read_field(YamlReader& r, std::uint32_t id, void* member) {
  return read_yaml(r, id, *static_cast<F*>(member));
}

// Built once per record type: each field's key, where it lies in the record and how to read it.
struct RecordTable {
  struct Field {
    std::string_view key;
    std::ptrdiff_t offset;
    FieldReader read;
  };
  std::string_view name;
  std::string expected;  // "struct <Name>"
  bool tagged = false;
  std::vector<Field> fields;
  std::unordered_map<std::string_view, std::uint16_t> index;  // keys and their alternatives
};

template <class T>
struct TableBuilder {
  RecordTable& table;
  T* base;
  void record(std::string_view name) { table.name = name; }
  template <class F>
  void operator()(const F& f) {
    const auto idx = static_cast<std::uint16_t>(table.fields.size());
    table.fields.push_back({f.key, reinterpret_cast<char*>(f.value) - reinterpret_cast<char*>(base),
                            &read_field<typename F::value_type>});
    table.index.emplace(f.key, idx);
    for (auto a : f.aliases)
      if (!a.empty()) table.index.emplace(a, idx);
  }
  template <class V>
  void tagged(std::string_view name, std::string_view, V&) {
    table.name = name;
    table.tagged = true;
  }
};

template <class T>
const RecordTable& record_table() {
  static const RecordTable table = [] {
    RecordTable t;
    T scratch{};
    TableBuilder<T> builder{t, &scratch};
    describe(builder, scratch);
    t.expected = "struct " + std::string(t.name);
    return t;
  }();
  return table;
}

// After the entries: absent fields take their defaults; the first required one fails.
struct FinishFields {
  YamlReader& r;
  const YamlNode* map;  // null when the record came from no document at all
  const std::vector<std::uint8_t>& seen;
  std::size_t i = 0;
  Result<> status{};
  void record(std::string_view) {}
  template <class F>
  void operator()(const F& f) {
    const std::size_t idx = i++;
    if (!status || seen[idx]) return;
    if constexpr (F::may_be_absent()) {
      *f.value = f.absent_value();
    } else {
      std::string message = "missing field `" + std::string(f.key) + "`";
      status = fail(map ? r.error_at(*map, message) : Error(std::move(message)));
    }
  }
  template <class V>
  void tagged(std::string_view, std::string_view, V&) {}
};

template <class T>
Result<> read_fields(YamlReader& r, std::uint32_t id, T& out);

template <class Variant, std::size_t... I>
Result<> read_alternative(YamlReader& r, std::uint32_t id, std::string_view word, Variant& var,
                          std::index_sequence<I...>) {
  Result<> status = fail("");
  bool found = false;
  auto try_one = [&]<std::size_t N>(std::integral_constant<std::size_t, N>) {
    using Alt = std::variant_alternative_t<N, Variant>;
    if (found || probe_record<Alt>().name != word) return;
    found = true;
    status = read_fields(r, id, var.template emplace<N>());
  };
  (try_one(std::integral_constant<std::size_t, I>{}), ...);
  if (found) return status;
  std::vector<std::string_view> words{probe_record<std::variant_alternative_t<I, Variant>>().name...};
  return fail(r.error_at(r.node(id), unknown_variant_message(word, words)));
}

// A record whose variant is named by the word under `tag_key`.
struct TaggedReader {
  YamlReader& r;
  std::uint32_t id;
  Result<> status{};
  void record(std::string_view) {}
  template <class F>
  void operator()(const F&) {}
  template <class Variant>
  void tagged(std::string_view name, std::string_view tag_key, Variant& var) {
    const YamlNode& n = r.node(id);
    if (n.kind != YamlNodeKind::mapping) {
      status = fail(r.invalid_type(n, "internally tagged enum " + std::string(name)));
      return;
    }
    std::optional<std::string_view> word;
    status = r.for_each_entry(n, [&](std::string_view key, const YamlNode&, std::uint32_t value) -> Result<> {
      if (key != tag_key) return {};
      r.push_key(key);
      auto w = r.read_word(value, "a string");
      r.pop();
      if (!w) return fail(std::move(w.error()));
      word = *w;
      return {};
    });
    if (!status) return;
    if (!word) {
      status = fail(r.error_at(n, "missing field `" + std::string(tag_key) + "`"));
      return;
    }
    status = read_alternative(r, id, *word, var, std::make_index_sequence<std::variant_size_v<Variant>>{});
  }
};

// Reads the record's fields from the mapping at `id` (already resolved, or kNoNode).
template <class T>
Result<> read_fields(YamlReader& r, std::uint32_t id, T& out) {
  const RecordTable& table = record_table<T>();
  const YamlNode* map = id == kNoNode ? nullptr : &r.node(id);
  if (table.tagged) {
    if (!map) return fail(r.end_of_input());
    TaggedReader reader{r, id};
    describe(reader, out);
    return reader.status;
  }
  std::vector<std::uint8_t> seen(table.fields.size());
  if (map && map->kind == YamlNodeKind::mapping) {
    if (auto e = r.enter(*map); !e) return e;
    auto status =
        r.for_each_entry(*map, [&](std::string_view key, const YamlNode&, std::uint32_t value) -> Result<> {
          auto it = table.index.find(key);
          if (it == table.index.end()) return {};
          const auto& field = table.fields[it->second];
          if (seen[it->second])
            return fail(r.error_at(*map, "duplicate field `" + std::string(field.key) + "`"));
          seen[it->second] = 1;
          r.push_key(key);
          auto res = field.read(r, value, reinterpret_cast<char*>(&out) + field.offset);
          r.pop();
          return res;
        });
    r.leave();
    if (!status) return status;
  } else if (map && !r.is_empty_plain(*map)) {
    return fail(r.invalid_type(*map, table.expected));
  }
  FinishFields finish{r, map, seen};
  describe(finish, out);
  return finish.status;
}

}  // namespace yaml_detail

// Reads the value at node `id` (an alias is followed; kNoNode stands for a text without a
// document) into `out`. On failure `out` may hold part of the value.
template <class T>
Result<> read_yaml(YamlReader& r, std::uint32_t id, T& out) {
  using namespace yaml_detail;
  if constexpr (YamlReadHook<T>) {
    auto v = YamlCodec<T>::read(r, id);
    if (!v) return fail(std::move(v.error()));
    out = std::move(*v);
    return {};
  } else if constexpr (std::is_same_v<T, bool>) {
    auto v = r.read_bool(id);
    if (!v) return fail(std::move(v.error()));
    out = *v;
    return {};
  } else if constexpr (Integer<T>) {
    if constexpr (std::is_signed_v<T>) {
      auto v =
          r.read_int(id, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), integer_name<T>());
      if (!v) return fail(std::move(v.error()));
      out = static_cast<T>(*v);
    } else {
      auto v = r.read_uint(id, std::numeric_limits<T>::max(), integer_name<T>());
      if (!v) return fail(std::move(v.error()));
      out = static_cast<T>(*v);
    }
    return {};
  } else if constexpr (std::is_floating_point_v<T>) {
    auto v = r.read_float(id, sizeof(T) == 4 ? "f32" : "f64");
    if (!v) return fail(std::move(v.error()));
    out = static_cast<T>(*v);
    return {};
  } else if constexpr (std::is_same_v<T, std::string>) {
    auto v = r.read_text(id);
    if (!v) return fail(std::move(v.error()));
    out = std::move(*v);
    return {};
  } else if constexpr (std::is_same_v<T, YamlValue>) {
    auto v = r.read_value(id);
    if (!v) return fail(std::move(v.error()));
    out = std::move(*v);
    return {};
  } else {
    auto rid = r.resolve(id);
    if (!rid) return fail(std::move(rid.error()));
    if constexpr (optional_of<T>::value) {
      if (*rid == kNoNode || r.is_plain_null(r.node(*rid))) {
        out.reset();
        return {};
      }
      typename optional_of<T>::type inner{};
      if (auto res = read_yaml(r, *rid, inner); !res) return res;
      out = std::move(inner);
      return {};
    } else if constexpr (vector_of<T>::value || text_map_of<T>::value) {
      constexpr bool is_seq = vector_of<T>::value;
      if (*rid == kNoNode) return fail(r.end_of_input());
      const YamlNode& n = r.node(*rid);
      out.clear();
      if (r.is_empty_plain(n)) return {};
      if (n.kind != (is_seq ? YamlNodeKind::sequence : YamlNodeKind::mapping))
        return fail(r.invalid_type(n, is_seq ? "a sequence" : "a map"));
      if (auto e = r.enter(n); !e) return e;
      Result<> status;
      if constexpr (is_seq) {
        out.reserve(n.size);
        std::size_t i = 0;
        for (std::uint32_t c = n.first; c != kNoNode && status; c = r.node(c).next, ++i) {
          r.push_index(i);
          status = read_yaml(r, c, out.emplace_back());
          r.pop();
        }
      } else {
        status = r.for_each_entry(n, [&](std::string_view key, const YamlNode&, std::uint32_t value) {
          r.push_key(key);
          auto res = read_yaml(r, value, out[std::string(key)]);
          r.pop();
          return res;
        });
      }
      r.leave();
      return status;
    } else if constexpr (DescribedEnum<T>) {
      const std::string expected = enum_expected<T>();
      if (*rid == kNoNode) return fail(r.end_of_input());
      auto word = r.read_word(*rid, expected);
      if (!word) return fail(std::move(word.error()));
      if (auto v = enum_from_word<T>(*word)) {
        out = *v;
        return {};
      }
      std::vector<std::string_view> words;
      for (const auto& w : describe_enum(T{})) words.push_back(w.word);
      return fail(r.error_at(r.node(*rid), unknown_variant_message(*word, words)));
    } else {
      static_assert(DescribedRecord<T>, "no YAML form for this type: describe it or specialise YamlCodec");
      return read_fields(r, *rid, out);
    }
  }
}

// Parses `text` as one YAML document and reads its root as a T.
template <class T>
Result<T> from_yaml(std::string_view text) {
  auto doc = YamlDocument::parse(text);
  if (!doc) return fail(std::move(doc.error()));
  YamlReader r(*doc);
  T out{};
  if (auto res = read_yaml(r, r.root(), out); !res) return fail(std::move(res.error()));
  return out;
}

}  // namespace tavrin::codec
