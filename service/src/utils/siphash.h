// SipHash-1-3 (one compression round, three finalisation rounds): a fast keyed 64-bit hash, used
// where a key derived from a text must stay the same across versions (file names of caches).
#pragma once

#include <cstdint>
#include <string_view>

namespace tavrin::utils {

// Feed bytes in any pieces; the result depends only on the concatenation and the keys.
class SipHash13 {
 public:
  explicit SipHash13(std::uint64_t k0 = 0, std::uint64_t k1 = 0);
  void update(std::string_view bytes);
  std::uint64_t finish() const;

 private:
  void compress(std::uint64_t m);
  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;  // pending bytes, little-endian
  std::uint64_t length_ = 0;
};

}  // namespace tavrin::utils
