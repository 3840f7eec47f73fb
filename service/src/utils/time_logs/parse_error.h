// One problem that the time-log parser reports about a log: the code of the check that found
// it, the problem in words and the details the check attached. The service only reads these,
// as the elements of a parse result's `errors` list.
//
// Reading (the enclosing result's JSON reader drives it through the description below): an
// object with the keys "ref", "message" and "data" in any order, each at most once and each
// optional, other keys skipped with their value; or an array of up to three values in that
// order. A missing key, a null value or a missing array element leaves the field absent. Any
// other value fails with "invalid type: ..., expected struct ParseError" and the position.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "codec/describe.h"

namespace tavrin::time_logs {

struct ParseError {
  std::optional<std::string> ref;      // e.g. "entry-before-session-start", "parsing-exception"
  std::optional<std::string> message;  // may hold several lines
  std::optional<nlohmann::json> data;  // any JSON value but null, held whole
};
template <class V>
void describe(V& v, ParseError& r) {
  v.record("ParseError");
  v(codec::field("ref", r.ref).or_default());
  v(codec::field("message", r.message).or_default());
  v(codec::field("data", r.data).or_default());
}

// Reads one record from a whole JSON text; errors end with " at line L column C".
Result<ParseError> parse_error_from_json(std::string_view text);

}  // namespace tavrin::time_logs
