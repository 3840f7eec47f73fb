// Hashes, HMAC, a comparison that takes the same time whatever the bytes, and base64: the one
// unit that calls OpenSSL, so each has one body and the library is named in one place.
//
// None of these fails on valid input; memory running out throws std::bad_alloc.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace tavrin::crypto {

enum class Hash {
  md5,   // for fingerprints of content only, never for anything an adversary chooses
  sha1,  // for checksums others publish in it
  sha256,
};

// `bytes` in lower-case hexadecimal, two digits a byte.
std::string to_hex(std::string_view bytes);

// The raw digest of `bytes` (16, 20 or 32 bytes).
std::string digest(Hash hash, std::string_view bytes);
// The same in lower-case hexadecimal.
std::string digest_hex(Hash hash, std::string_view bytes);

// A digest taken piece by piece, for a file read in blocks. Not copyable.
class Hasher {
 public:
  explicit Hasher(Hash hash);
  ~Hasher();
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;

  void update(std::string_view bytes);
  void update(const void* bytes, std::size_t size) {
    update(std::string_view(static_cast<const char*>(bytes), size));
  }
  // The digest of everything given, in lower-case hexadecimal; the hasher is done after it.
  std::string finish_hex();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// HMAC-SHA-256 of `message` under `key`, raw (32 bytes).
std::string hmac_sha256(std::string_view key, std::string_view message);

// Whether `a` and `b` hold the same bytes, taking the same time for any two inputs of one size:
// for tokens and signatures an attacker may try byte by byte. Different sizes are unequal.
bool equal_in_constant_time(std::string_view a, std::string_view b);

// Overwrites `size` bytes at `bytes` with zeros in a way the compiler keeps, for secrets done with.
void wipe(void* bytes, std::size_t size);

// Standard base64 with padding.
std::string base64_encode(std::string_view bytes);

}  // namespace tavrin::crypto
