// One JSON value as a reader first meets it: a scalar with its content, or the start of an
// array or object. Readers of both JSON text and parsed values turn values into JsonScalar so
// that type checks and error texts are made in one place.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrin::codec {

// A failed read. `positioned` says whether the message already ends with its position; the
// text reader adds the position where the value that failed was read.
struct JsonReadError {
  std::string message;
  bool positioned = false;
};

struct JsonScalar {
  enum class Kind { null, boolean, pos_int, neg_int, floating, string, array, object };
  Kind kind = Kind::null;
  bool boolean = false;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
  std::string_view text;  // valid until the reader reads the next string
};

// What a reader found, for "invalid type" and "invalid value" texts: "null",
// "boolean `true`", "integer `-1`", "floating point `2.5`", "string \"x\"", "sequence", "map".
std::string unexpected_text(const JsonScalar& found);

// "invalid type: <found>, expected <what>".
std::string invalid_type_text(const JsonScalar& found, std::string_view expected);

}  // namespace tavrin::codec
