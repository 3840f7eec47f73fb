// The YAML hook for types with a wire form of their own, and the type traits the YAML record
// reader and writer share.
//
//   template <> struct codec::YamlCodec<Thing> {
//     static Result<Thing> read(YamlReader& r, std::uint32_t node);   // node may be an alias
//     static Result<> write(YamlEmitter& out, const Thing& value);
//   };
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.h"
#include "codec/describe.h"

namespace tavrin::codec {

class YamlReader;
class YamlEmitter;

template <class T>
struct YamlCodec {};

template <class T>
concept YamlReadHook = requires(YamlReader& r, std::uint32_t n) {
  { YamlCodec<T>::read(r, n) } -> std::same_as<Result<T>>;
};
template <class T>
concept YamlWriteHook = requires(YamlEmitter& e, const T& v) {
  { YamlCodec<T>::write(e, v) } -> std::same_as<Result<>>;
};

namespace yaml_detail {

template <class T>
struct optional_of {
  static constexpr bool value = false;
};
template <class U>
struct optional_of<std::optional<U>> {
  static constexpr bool value = true;
  using type = U;
};
template <class T>
struct vector_of {
  static constexpr bool value = false;
};
template <class U, class A>
struct vector_of<std::vector<U, A>> {
  static constexpr bool value = true;
  using type = U;
};
template <class T>
struct text_map_of {
  static constexpr bool value = false;
};
template <class U, class C, class A>
struct text_map_of<std::map<std::string, U, C, A>> {
  static constexpr bool value = true;
  using type = U;
};

template <class T>
concept Integer = std::is_integral_v<T> && !std::is_same_v<T, bool>;

// Rust-style integer names used in error texts: "i32", "u64", ...
template <Integer T>
constexpr std::string_view integer_name() {
  constexpr bool s = std::is_signed_v<T>;
  switch (sizeof(T)) {
    case 1:
      return s ? "i8" : "u8";
    case 2:
      return s ? "i16" : "u16";
    case 4:
      return s ? "i32" : "u32";
    default:
      return s ? "i64" : "u64";
  }
}

// "enum <Name>" when the enum names itself, else "enum".
template <DescribedEnum E>
std::string enum_expected() {
  if constexpr (requires(E e) { enum_name(e); }) {
    return "enum " + std::string(enum_name(E{}));
  } else {
    return "enum";
  }
}

}  // namespace yaml_detail
}  // namespace tavrin::codec
