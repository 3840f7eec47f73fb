/*
 * Encodes text byte by byte through one shared routine; the public functions differ only in which
 * extra characters they leave as they are.
 */
#include "utils/web/percent_encode.h"

namespace tavrin::utils {

namespace {

std::string encode(std::string_view text, std::string_view also_kept) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Unsigned, so a byte above 0x7F still gives table indexes from 0 to 15: 0xC3 splits into 12 and
  // 3, written "%C3".
  for (unsigned char c : text) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~' ||
                      also_kept.find(static_cast<char>(c)) != std::string_view::npos;
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

std::string percent_encode(std::string_view text) {
  return encode(text, "");
}

std::string percent_encode_path(std::string_view path) {
  return encode(path, "/");
}

std::string percent_encode_file_path(std::string_view path) {
  return encode(path, "/:");
}

}  // namespace tavrin::utils
