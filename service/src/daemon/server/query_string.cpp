/*
 * Splits a query string into decoded pairs and turns single values into booleans and bounded
 * unsigned integers, with faults returned as errors for read_query to pass on.
 */
#include "daemon/server/query_string.h"

#include "text/percent_decode.h"
#include "text/utf8.h"

namespace tavrin::daemon::server {

std::vector<std::pair<std::string, std::string>> decode_query_pairs(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  size_t start = 0;
  // After a trailing '&' start equals the size, which substr still takes; that last empty pair is
  // skipped.
  while (start <= query.size()) {
    size_t amp = query.find('&', start);
    std::string_view pair =
        query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    if (!pair.empty()) {
      // Splitting comes before decoding, so an escaped %26 or %3D stays inside its text; a=b=c
      // gives the value b=c.
      size_t eq = pair.find('=');
      std::string_view key = pair.substr(0, eq);
      std::string_view value = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
      pairs.emplace_back(text::utf8_lossy(text::percent_decode_bytes(key, true)),
                         text::utf8_lossy(text::percent_decode_bytes(value, true)));
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return pairs;
}

namespace query_detail {

Result<bool> parse_bool(std::string_view value) {
  if (value == "true") return true;
  if (value == "false") return false;
  return fail("provided string was not `true` or `false`");
}

Result<std::uint64_t> parse_unsigned(std::string_view value, std::uint64_t max) {
  if (value.empty()) return fail("cannot parse integer from empty string");
  std::string_view digits = value.front() == '+' ? value.substr(1) : value;
  if (digits.empty()) return fail("invalid digit found in string");
  std::uint64_t n = 0;
  for (char c : digits) {  // the first fault, left to right, names the error
    if (c < '0' || c > '9') return fail("invalid digit found in string");
    std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tests n * 10 + d > max without overflowing. With max 255, "256" stops at n = 25, d = 6, as
    // 249 / 10 is 24, while "255" passes with 250 / 10 = 25. max must be at least 9, or max - d
    // could wrap.
    if (n > (max - d) / 10) return fail("number too large to fit in target type");
    n = n * 10 + d;
  }
  return n;
}

}  // namespace query_detail
}  // namespace tavrin::daemon::server
