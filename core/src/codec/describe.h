// Record descriptions: each record is described once, and the same description drives the JSON
// reader and writer, the YAML reader and writer and (later) the JSON Schema generator.
//
// A record is a plain struct with a free function found by argument-dependent lookup:
//
//   struct KovrixAsks { bool silenced = false; std::optional<std::string> silenced_at; ... };
//
//   template <class V>
//   void describe(V& v, KovrixAsks& r) {
//     v.record("KovrixAsks");                              // name used in error texts
//     v(codec::field("silenced", r.silenced).or_default());
//     v(codec::field("silenced_at", r.silenced_at).or_default());
//   }
//
// Visitors call `describe` with a mutable record; writers const_cast, they never modify it.
// Fields are visited in declaration order, which is the written key order and the order of
// the positional (array) form.
//
// Field rules (what each format reader and writer must honour):
//   - field(key, member)          required: a missing key is "missing field `key`"
//   - .or_default()               absent key takes a value-initialised T (or T's own defaults)
//   - .or_default(fn)             absent key takes fn()
//   - std::optional<T> members    a missing key is none; null reads as none; written as null
//                                 unless a skip rule leaves the key out
//   - .alias("old")               an alternative key name; given with the main key it is
//                                 "duplicate field `key`" (named by the main key)
//   - .skip_if_none()             writers leave the key out when the optional is none
//   - .skip_if_empty()            writers leave the key out when the value is empty()
//   - .skip_if(pred)              writers leave the key out when pred(value) is true
//   - .doc("text")                the field's description for the schema generator; readers
//                                 and writers ignore it
//
// A record may also describe itself for the schema generator with a free function found by
// argument-dependent lookup: `std::string_view record_doc(const Record&)`.
//
// Unit enums are described by a constexpr table found by argument-dependent lookup:
//
//   enum class VlmBackend { ollama, swiftlm };
//   constexpr auto describe_enum(VlmBackend) {
//     return std::array{codec::EnumWord<VlmBackend>{VlmBackend::ollama, "ollama"},
//                       codec::EnumWord<VlmBackend>{VlmBackend::swiftlm, "swiftlm"}};
//   }
//   constexpr std::string_view enum_name(VlmBackend) { return "VlmBackend"; }   // optional
//
// The table order is the order of the words in "unknown variant" errors.
//
// Internally tagged enums (one record per variant, the variant named under a tag key) are a
// record whose describe calls `v.tagged(name, tag_key, member)` on a std::variant of described
// records; each alternative's `v.record(...)` name is its tag word:
//
//   template <class V> void describe(V& v, BreadcrumbSourceType& r) {
//     v.tagged("BreadcrumbSourceType", "type", r.kind);
//   }
//
// Types with a wire form of their own (untagged unions, numbers kept as text, ...) specialise
// the per-format hooks the JSON and YAML codecs declare (codec::JsonCodec<T>, codec::YamlCodec<T>).
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tavrin::codec {

// --- default and skip policies -------------------------------------------------------------

struct NoDefault {};
struct DefaultConstruct {};
template <class F>
struct DefaultFn {
  F make;
};

struct NeverSkip {};
struct SkipIfNone {};
struct SkipIfEmpty {};
template <class P>
struct SkipIfPred {
  P pred;
};

// One described field: its wire key, up to two alternative names, and its policies.
template <class T, class Default = NoDefault, class Skip = NeverSkip>
struct FieldSpec {
  using value_type = T;
  using default_policy = Default;
  using skip_policy = Skip;

  std::string_view key;
  T* value;
  std::array<std::string_view, 2> aliases{};
  Default default_policy_value{};
  Skip skip_policy_value{};
  std::string_view doc_text{};

  FieldSpec alias(std::string_view name) const {
    FieldSpec copy = *this;
    for (auto& a : copy.aliases) {
      if (a.empty()) {
        a = name;
        break;
      }
    }
    return copy;
  }
  FieldSpec doc(std::string_view text) const {
    FieldSpec copy = *this;
    copy.doc_text = text;
    return copy;
  }
  FieldSpec<T, DefaultConstruct, Skip> or_default() const {
    return {key, value, aliases, DefaultConstruct{}, skip_policy_value, doc_text};
  }
  template <class F>
  FieldSpec<T, DefaultFn<F>, Skip> or_default(F make) const {
    return {key, value, aliases, DefaultFn<F>{std::move(make)}, skip_policy_value, doc_text};
  }
  FieldSpec<T, Default, SkipIfNone> skip_if_none() const {
    return {key, value, aliases, default_policy_value, SkipIfNone{}, doc_text};
  }
  FieldSpec<T, Default, SkipIfEmpty> skip_if_empty() const {
    return {key, value, aliases, default_policy_value, SkipIfEmpty{}, doc_text};
  }
  template <class P>
  FieldSpec<T, Default, SkipIfPred<P>> skip_if(P pred) const {
    return {key, value, aliases, default_policy_value, SkipIfPred<P>{std::move(pred)}, doc_text};
  }

  // Whether the key may be absent on reading (it has a default, or is an optional).
  static constexpr bool may_be_absent() { return !std::is_same_v<Default, NoDefault> || is_optional_v; }
  // The value an absent key takes. Only valid when may_be_absent().
  T absent_value() const {
    if constexpr (std::is_same_v<Default, DefaultConstruct>) {
      return T{};
    } else if constexpr (!std::is_same_v<Default, NoDefault>) {
      return default_policy_value.make();
    } else {
      return T{};  // optional: none
    }
  }
  // Whether a writer leaves this key out for the current value.
  bool skipped() const {
    if constexpr (std::is_same_v<Skip, SkipIfNone>) {
      return !value->has_value();
    } else if constexpr (std::is_same_v<Skip, SkipIfEmpty>) {
      return value->empty();
    } else if constexpr (std::is_same_v<Skip, NeverSkip>) {
      return false;
    } else {
      return skip_policy_value.pred(*value);
    }
  }
  // True when `name` is the key or one of its alternative names.
  bool matches(std::string_view name) const {
    if (name == key) return true;
    for (auto a : aliases)
      if (!a.empty() && a == name) return true;
    return false;
  }

 private:
  template <class U>
  struct is_optional : std::false_type {};
  template <class U>
  struct is_optional<std::optional<U>> : std::true_type {};

 public:
  static constexpr bool is_optional_v = is_optional<T>::value;
};

template <class T>
FieldSpec<T> field(std::string_view key, T& member) {
  return FieldSpec<T>{key, &member};
}

// --- enums ----------------------------------------------------------------------------------

template <class E>
struct EnumWord {
  E value;
  std::string_view word;
};

template <class E>
concept DescribedEnum = std::is_enum_v<E> && requires(E e) {
  describe_enum(e);
};

// The word of an enum value ("" when the table lacks it, which is a bug in the table).
template <DescribedEnum E>
constexpr std::string_view enum_word(E value) {
  for (const auto& w : describe_enum(E{}))
    if (w.value == value) return w.word;
  return {};
}

// The value of a word, or none.
template <DescribedEnum E>
constexpr std::optional<E> enum_from_word(std::string_view word) {
  for (const auto& w : describe_enum(E{}))
    if (w.word == word) return w.value;
  return std::nullopt;
}

// --- records ------------------------------------------------------------------------------

struct DescribeProbe {
  std::string_view name;
  std::size_t fields = 0;
  bool is_tagged = false;    // the record is an internally tagged enum
  std::string_view tag_key;  // its tag key
  void record(std::string_view n) { name = n; }
  template <class F>
  void operator()(const F&) {
    ++fields;
  }
  template <class Variant>
  void tagged(std::string_view n, std::string_view key, Variant&) {
    name = n;
    is_tagged = true;
    tag_key = key;
  }
};

template <class T>
concept DescribedRecord = requires(DescribeProbe& p, T& t) {
  describe(p, t);
};

// The record's name and its number of fields, by visiting a scratch instance.
template <DescribedRecord T>
DescribeProbe probe_record() {
  DescribeProbe p;
  T scratch{};
  describe(p, scratch);
  return p;
}

}  // namespace tavrin::codec
