/*
 * Encodes bytes as padded standard Base64 through OpenSSL and decodes the URL alphabet by hand,
 * refusing malformed input with nullopt.
 */
#include "integrations/base64.h"

#include <openssl/evp.h>

#include <cstdint>

namespace tavrin::integrations {

std::string base64_encode(std::string_view bytes) {
  std::string out;
  // EVP_EncodeBlock takes an int length: encode in whole 3-byte groups that fit one.
  constexpr std::size_t kChunk = 3 * (1u << 28);
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
    // Only the last piece can be shorter than a whole number of 3-byte groups, so padding appears
    // only at the very end.
    const std::string_view piece = bytes.substr(at, kChunk);
    const std::size_t start = out.size();
    // EVP_EncodeBlock also writes a closing NUL that its result does not count: one input byte
    // needs room for 5, returns 4, and the second resize drops the NUL.
    out.resize(start + (piece.size() + 2) / 3 * 4 + 1);
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + start),
                                  reinterpret_cast<const unsigned char*>(piece.data()), static_cast<int>(piece.size()));
    out.resize(start + static_cast<std::size_t>(n));
  }
  return out;
}

namespace {
int base64url_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}
}  // namespace

std::optional<std::string> base64url_decode(std::string_view text) {
  // One leftover character carries 6 bits, too few for a byte. "=" is refused further down, as
  // base64url_value gives -1.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t bits = 0;
  int held = 0;
  for (char c : text) {
    const int v = base64url_value(c);
    if (v < 0) return std::nullopt;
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

}  // namespace tavrin::integrations
