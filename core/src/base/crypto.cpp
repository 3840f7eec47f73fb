/*
 * Wraps OpenSSL's digest, HMAC, comparison, cleansing and base64 calls behind standard strings.
 * One-shot digests and the incremental Hasher pick their algorithm through the same function, and
 * both hex results come out of to_hex. A Hasher is used in a fixed order: construct, update as
 * often as needed, then finish_hex once.
 */
#include "base/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <new>

namespace tavrin::crypto {

namespace {

const EVP_MD* algorithm(Hash hash) {
  switch (hash) {
    case Hash::md5:
      return EVP_md5();
    case Hash::sha1:
      return EVP_sha1();
    case Hash::sha256:
      return EVP_sha256();
  }
  return EVP_sha256();
}

const unsigned char* bytes_of(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

std::string to_hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // Taken as unsigned char because a signed 0xff would shift to a negative index. 0x0f gives index
  // 0, then 15, so "0f".
  for (const unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 0x0F];
  }
  return out;
}

std::string digest(Hash hash, std::string_view bytes) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), out, &size, algorithm(hash), nullptr) != 1)
    throw std::bad_alloc();
  return std::string(reinterpret_cast<const char*>(out), size);
}

std::string digest_hex(Hash hash, std::string_view bytes) {
  return to_hex(digest(hash, bytes));
}

struct Hasher::Context {
  EVP_MD_CTX* md = nullptr;
  // Also runs when the Hasher constructor throws, since context_ is complete by then; freeing a
  // null context does nothing.
  ~Context() { EVP_MD_CTX_free(md); }
};

Hasher::Hasher(Hash hash) : context_(std::make_unique<Context>()) {
  context_->md = EVP_MD_CTX_new();
  if (context_->md == nullptr || EVP_DigestInit_ex(context_->md, algorithm(hash), nullptr) != 1)
    throw std::bad_alloc();
}

// Defined here because unique_ptr needs the complete Context to delete it, and the header only
// declares it.
Hasher::~Hasher() = default;

void Hasher::update(std::string_view bytes) {
  EVP_DigestUpdate(context_->md, bytes.data(), bytes.size());
}

std::string Hasher::finish_hex() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(context_->md, out, &size);
  return to_hex(std::string_view(reinterpret_cast<const char*>(out), size));
}

std::string hmac_sha256(std::string_view key, std::string_view message) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), bytes_of(message), message.size(), out,
           &size) == nullptr)
    throw std::bad_alloc();
  return std::string(reinterpret_cast<const char*>(out), size);
}

bool equal_in_constant_time(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

void wipe(void* bytes, std::size_t size) {
  OPENSSL_cleanse(bytes, size);
}

std::string base64_encode(std::string_view bytes) {
  std::string out;
  // EVP_EncodeBlock takes an int length: encode in whole 3-byte groups that fit one.
  constexpr std::size_t kChunk = 3 * (1u << 28);
  out.reserve((bytes.size() + 2) / 3 * 4);
  // Since the step is a multiple of 3, only the last piece can carry padding, and the joined text
  // is one valid encoding.
  for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
    const std::string_view piece = bytes.substr(at, kChunk);
    const std::size_t start = out.size();
    // The extra byte is for the NUL that EVP_EncodeBlock appends, cut off again below. Four input
    // bytes make room for 8 + 1 and keep 8.
    out.resize(start + (piece.size() + 2) / 3 * 4 + 1);
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + start), bytes_of(piece),
                                  static_cast<int>(piece.size()));
    out.resize(start + static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace tavrin::crypto
