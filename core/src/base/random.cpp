/*
 * Reads random bytes from the kernel and builds version-4 UUID texts from sixteen of them,
 * formatting nothing unless all sixteen arrive.
 */
#include "base/random.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <stdexcept>

namespace tavrin {

bool os_random_bytes(void* out, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(out);
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::getrandom(bytes + got, size - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<std::size_t>(n);
  }
  return true;
}

std::string random_uuid_v4(bool upper) {
  std::array<unsigned char, 16> bytes{};
  if (!os_random_bytes(bytes.data(), bytes.size()))
    throw std::runtime_error("the operating system's random source is unavailable");
  // Fixes the version and variant bits and keeps the rest random: 0xAB here becomes 0x4B, and 0xFF
  // in byte 8 becomes 0xBF, so that group starts with 8, 9, a or b.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 0x0F];
  }
  return out;
}

}  // namespace tavrin
