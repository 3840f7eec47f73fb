#include "services/vault/utf8.h"

#include <cstdint>

namespace tavrin::services::vault {

namespace {

// Length of the well-formed sequence starting at `i`, or 0 when it is ill-formed; `prefix` gets
// the length of the longest start of a well-formed sequence there (at least 1).
std::size_t sequence_length(std::string_view s, std::size_t i, std::size_t* prefix = nullptr) {
  if (prefix) *prefix = 1;
  auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  std::uint8_t b0 = byte(i);
  if (b0 < 0x80) return 1;
  std::size_t len;
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < len; ++k) {
    if (i + k >= s.size()) return 0;
    std::uint8_t min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
    if (byte(i + k) < min || byte(i + k) > max) return 0;
    if (prefix) *prefix = k + 1;
  }
  return len;
}

}  // namespace

bool valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t n = sequence_length(bytes, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t prefix = 1;
    std::size_t n = sequence_length(bytes, i, &prefix);
    if (n == 0) {
      // One replacement per maximal ill-formed part, as the usual lossy decoders do.
      out += "\xEF\xBF\xBD";
      i += prefix;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace tavrin::services::vault
