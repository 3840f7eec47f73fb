/*
 * Turns a folder path into a key that is the same for every spelling of it, and picks the host out
 * of an https address. A path is first made valid UTF-8 and trimmed, then split into a root prefix
 * and its steps, resolved as text without asking the file system, and joined with "\". Only then
 * is it lower-cased and everything but ASCII letters and digits replaced by "_".
 */
#include "decisions/vault_window/vault_window_key.h"

#include <vector>

#include "text/case.h"
#include "text/trim.h"
#include "text/utf8_append.h"

namespace tavrin::decisions {
namespace {

// Decodes the code points of `s`; a byte that does not start a well-formed sequence (overlong
// forms, surrogates and values past U+10FFFF included) reads as U+FFFD and advances by one.
std::vector<char32_t> decode(std::string_view s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    auto b0 = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the length; 0 marks a continuation byte or an impossible
    // lead. For E2 82 AC the length is 3 and the bits add up to 2, 0x82 and then 0x20AC.
    int len = b0 < 0x80 ? 1 : (b0 >> 5) == 6 ? 2 : (b0 >> 4) == 14 ? 3 : (b0 >> 3) == 30 ? 4 : 0;
    char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    // Checked before the loop, so a sequence cut off at the end of the text is never read past it.
    bool ok = len > 0 && i + static_cast<std::size_t>(len) <= s.size();
    for (int k = 1; ok && k < len; ++k) {
      auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
      ok = (b & 0xC0) == 0x80;
      cp = (cp << 6) | (b & 0x3F);
    }
    // Smallest value that needs each length, indexed by length. C0 80 decodes to 0, below 0x80,
    // and is refused as overlong.
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (ok && (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (!ok) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += static_cast<std::size_t>(len);
  }
  return out;
}

bool is_ascii_letter(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_alnum(char32_t c) {
  return is_ascii_letter(c) || (c >= '0' && c <= '9');
}

}  // namespace

std::string vault_window_key(std::string_view path) {
  std::string valid;
  // Trimming and lower-casing below then work on well-formed text, whatever bytes came in.
  for (char32_t cp : decode(path)) text::append_utf8(valid, cp);
  std::string_view text = text::trim(valid);
  if (text.empty()) return {};

  std::string prefix;
  std::string_view rest;
  auto is_sep = [](char c) { return c == '/' || c == '\\'; };
  if (text.size() >= 2 && text[1] == ':') {
    // The first character may be a multi-byte one; only an ASCII letter is upper-cased.
    prefix += (text[0] >= 'a' && text[0] <= 'z') ? static_cast<char>(text[0] - 'a' + 'A') : text[0];
    prefix += ":\\";
    rest = text.substr(2);
  } else if (text.starts_with("\\\\") || text.starts_with("//")) {
    // Tested before the single separator, which would otherwise take "//server" for a plain rooted
    // path and lose one "_" from the key.
    prefix = "\\\\";
    rest = text.substr(2);
  } else if (is_sep(text[0])) {
    prefix = "\\";
    rest = text;
  } else {
    rest = text;
  }

  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Runs one step past the end so that the last piece is closed like the others. Empty pieces from
  // doubled or trailing separators are skipped.
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    if (i < rest.size() && !is_sep(rest[i])) continue;
    std::string_view piece = rest.substr(start, i - start);
    start = i + 1;
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") {
      // A step up removes the folder before it. With none left it is dropped under a root, so
      // "C:\..\x" is "C:\x", but kept in a relative path, so "a/../../x" becomes "..\x".
      if (!parts.empty() && parts.back() != "..")
        parts.pop_back();
      else if (prefix.empty())
        parts.push_back(piece);
      continue;
    }
    parts.push_back(piece);
  }
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) joined += '\\';
    joined += parts[i];
  }
  // A relative path that cancels itself out, such as "a/..", is the current folder and not a blank
  // path.
  std::string normal = prefix.empty() && joined.empty() ? std::string(".") : prefix + joined;

  std::string key;
  // Decoded again so that a character of several bytes gives one "_", not one for each byte.
  for (char32_t cp : decode(text::to_lower(normal))) key += is_ascii_alnum(cp) ? static_cast<char>(cp) : '_';
  return key;
}

std::optional<std::string> https_link_host(std::string_view address) {
  constexpr std::string_view scheme = "https://";
  if (!address.starts_with(scheme) || address.size() == scheme.size()) return std::nullopt;
  std::string_view authority = address.substr(scheme.size());
  // The authority ends at the first of these characters; without one it is the whole remainder.
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (authority.empty()) return std::nullopt;
  // User information goes before the port, because "user:pw@" has a colon of its own. The last "@"
  // counts, so one inside the password does not end up in the host.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  authority = authority.substr(0, authority.find(':'));
  if (authority.empty()) return std::nullopt;
  return std::string(authority);
}

}  // namespace tavrin::decisions
