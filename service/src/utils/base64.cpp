/*
 * Encoding is passed on to the crypto helper, while the two decoders here share one digit lookup
 * and differ in alphabet, padding and how they gather bits. Both return none at the first
 * character they cannot accept.
 */
#include "utils/base64.h"

#include <cstdint>

#include "base/crypto.h"

namespace tavrin::utils {

std::string base64_encode(std::string_view bytes) {
  return crypto::base64_encode(bytes);
}

namespace {
// A digit's value in the alphabet whose last two digits are `d62` and `d63`; -1 outside it.
int base64_digit(char c, char d62, char d63) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == d62) return 62;
  if (c == d63) return 63;
  return -1;
}
}  // namespace

std::optional<std::string> base64url_decode(std::string_view text) {
  // A single character over carries 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t bits = 0;
  int held = 0;
  for (char c : text) {
    const int v = base64_digit(c, '-', '_');
    if (v < 0) return std::nullopt;
    // Old bits are never cleared; they shift off the top, and the mask below picks out one byte.
    // For "Zm8", 25 and 38 give 1638, and 1638 >> 4 is 102, "f", with 4 bits held for the next
    // byte.
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out += static_cast<char>((bits >> held) & 0xFF);
    }
  }
  // What is left must be padding bits of zero.
  if ((bits & ((1u << held) - 1)) != 0) return std::nullopt;
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t at = 0; at < text.size(); at += 4) {
    const bool last = at + 4 == text.size();
    std::size_t pad = 0;
    // Only the last group may be padded. An "=" anywhere else goes to the digit lookup and is
    // refused, as in "Zg=a".
    if (last && text[at + 3] == '=') pad = text[at + 2] == '=' ? 2 : 1;
    std::uint32_t group = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      int d = i < 4 - pad ? base64_digit(text[at + i], '+', '/') : 0;
      if (d < 0) return std::nullopt;
      group = group << 6 | static_cast<std::uint32_t>(d);
    }
    out.push_back(static_cast<char>(group >> 16 & 0xFF));
    // "Zg==" has pad 2 and yields one byte; "Zm8=" has pad 1 and yields two.
    if (pad < 2) out.push_back(static_cast<char>(group >> 8 & 0xFF));
    if (pad < 1) out.push_back(static_cast<char>(group & 0xFF));
  }
  return out;
}

}  // namespace tavrin::utils
