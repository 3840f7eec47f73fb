/*
 * Calls convert_unsigned() with the full 64-bit range and the name "usize", and turns a thrown
 * JsonReadError into a failed Result.
 */
#include "codec/usize.h"

#include <limits>

#include "codec/json_read.h"

namespace tavrin::codec {

Result<Usize> JsonCodec<Usize>::from_json(const nlohmann::json& value) {
  Usize out;
  try {
    json_detail::convert_unsigned(scalar_of(value), out.value, std::numeric_limits<std::uint64_t>::max(),
                                  "usize");
  } catch (JsonReadError& e) {
    return fail(e.to_error());
  }
  return out;
}

}  // namespace tavrin::codec
