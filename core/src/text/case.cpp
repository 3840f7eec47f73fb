/*
 * Changes the case of UTF-8 text in two ways: by ICU's tables, or by arithmetic on the ASCII
 * letters alone. to_lower, to_upper and fold_case each hand map_case the ICU function to run; it
 * borrows the calling thread's case map and returns the input unchanged when ICU fails.
 * to_upper_simple walks the characters itself and needs no map. compare_ignoring_case rests on
 * to_lower, so its order is that of lower-cased, not folded, text.
 */
#include "text/case.h"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <memory>

namespace tavrin::text {

namespace {

struct CaseMapCloser {
  void operator()(UCaseMap* m) const { ucasemap_close(m); }
};

// One case map per thread: a UCaseMap must not be shared between threads while in use.
UCaseMap* root_case_map() {
  // Opened at a thread's first call and closed when the thread ends. If opening fails the pointer
  // stays null for the rest of that thread, and map_case gives back its input.
  thread_local std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    // "" is the root locale: language-neutral mappings.
    return std::unique_ptr<UCaseMap, CaseMapCloser>(ucasemap_open("", 0, &status));
  }();
  return map.get();
}

using Mapper = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

std::string map_case(std::string_view s, Mapper mapper) {
  if (s.empty()) return {};
  UCaseMap* map = root_case_map();
  if (!map) return std::string(s);
  // Full mappings grow a text by at most three times.
  std::string out(s.size() * 3 + 4, '\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = mapper(map, out.data(), static_cast<int32_t>(out.size()), s.data(),
                     static_cast<int32_t>(s.size()), &status);
  // On overflow n is the full length needed, so the second run gets exactly that room. The status
  // must be cleared first, because ICU functions do nothing when handed a failure. A missing
  // terminator is only a warning, which U_FAILURE does not count.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<std::size_t>(n), '\0');
    status = U_ZERO_ERROR;
    n = mapper(map, out.data(), n, s.data(), static_cast<int32_t>(s.size()), &status);
  }
  if (U_FAILURE(status)) return std::string(s);
  // Cuts off the spare room: upper-casing "ß" starts with 2 * 3 + 4 = 10 bytes and keeps the 2 of
  // "SS".
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace

std::string to_lower(std::string_view s) {
  return map_case(s, ucasemap_utf8ToLower);
}

std::string to_upper(std::string_view s) {
  return map_case(s, ucasemap_utf8ToUpper);
}

std::string fold_case(std::string_view s) {
  return map_case(s, ucasemap_utf8FoldCase);
}

std::string to_upper_simple(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto length = static_cast<std::int32_t>(s.size());
  for (std::int32_t at = 0; at < length;) {
    const std::int32_t start = at;
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    // U8_NEXT moves `at` forward on ill-formed bytes too, so the loop still ends and those bytes
    // are copied as they were.
    if (c < 0) {
      out.append(s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
      continue;
    }
    char utf8[U8_MAX_LENGTH];
    std::int32_t n = 0;
    U8_APPEND_UNSAFE(reinterpret_cast<std::uint8_t*>(utf8), n, u_toupper(c));
    out.append(utf8, static_cast<std::size_t>(n));
  }
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  // Lower-casing ASCII never changes a length, so texts of different sizes cannot match.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::strong_ordering compare_ignoring_case(std::string_view a, std::string_view b) {
  const std::string la = to_lower(a);
  const std::string lb = to_lower(b);
  // std::string compares as unsigned bytes (char_traits<char>::compare), which is UTF-8 order.
  const int c = la.compare(lb);
  return c < 0   ? std::strong_ordering::less
         : c > 0 ? std::strong_ordering::greater
                 : std::strong_ordering::equal;
}

}  // namespace tavrin::text
