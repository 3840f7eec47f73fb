// Where a fact of a map record was seen: the text after "— source:" on a record's line, read
// into its scheme, what the scheme points at, and the day a changing page was read. Every
// key is always written; `read` is null when absent.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "codec/describe.h"

namespace tavrin::decisions {

struct Citation {
  std::string scheme;               // lower case, one of the source schemes
  std::string reference;            // what the scheme points at
  std::optional<std::string> read;  // "YYYY-MM-DD"
  friend bool operator==(const Citation&, const Citation&) = default;
};
template <class V>
void describe(V& v, Citation& r) {
  using codec::field;
  v.record("Citation");
  v(field("scheme", r.scheme));
  v(field("reference", r.reference));
  v(field("read", r.read));
}

// "mail", "thread", "calendar", "transcript", "url", "analytics", "crm", "stripe", "store",
// "file", "said", "db", "photo", in that order.
std::span<const std::string_view> source_schemes();

// "scheme: reference" with an optional trailing "(read YYYY-MM-DD)"; the scheme is
// lower-cased, and "url" and "analytics" need the read date because a page changes. On a
// fault, the sentence that says what is wrong.
Result<Citation> parse_citation(std::string_view text);

}  // namespace tavrin::decisions
