#include "integrations/base64.h"

#include <openssl/evp.h>

namespace tavrin::integrations {

std::string base64_encode(std::string_view bytes) {
  std::string out;
  // EVP_EncodeBlock takes an int length: encode in whole 3-byte groups that fit one.
  constexpr std::size_t kChunk = 3 * (1u << 28);
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
    const std::string_view piece = bytes.substr(at, kChunk);
    const std::size_t start = out.size();
    out.resize(start + (piece.size() + 2) / 3 * 4 + 1);
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + start),
                                  reinterpret_cast<const unsigned char*>(piece.data()), static_cast<int>(piece.size()));
    out.resize(start + static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace tavrin::integrations
