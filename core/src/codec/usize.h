// An unsigned 64-bit count that names itself "usize" in read errors ("invalid value: integer
// `-3`, expected usize") and is published in schemas with the format "uint", so a reader's texts
// and its schema agree on the kind. Read and written as a plain JSON number.
#pragma once

#include <compare>
#include <cstdint>

#include "base/error.h"
#include "codec/json_sink.h"

namespace tavrin::codec {

struct Usize {
  std::uint64_t value = 0;
  friend auto operator<=>(const Usize&, const Usize&) = default;
};

template <>
struct JsonCodec<Usize> {
  static Result<Usize> from_json(const nlohmann::json& value);
  static void to_json(JsonSink& out, const Usize& value) { out.u64(value.value); }
};

}  // namespace tavrin::codec
