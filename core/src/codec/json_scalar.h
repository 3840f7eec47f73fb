// One JSON value as a reader first meets it: a scalar with its content, or the start of an
// array or object. Readers of both JSON text and parsed values turn values into JsonScalar so
// that type checks and error texts are made in one place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrin::codec {

// Where in a text a read failed. `offset` is the byte the error names: the last character read
// when the error was found (0 when nothing was read). `line` counts from 1; `column` is the
// byte column of that character, 0 right after a line feed (the line feed itself was the last
// character read).
struct JsonTextPosition {
  std::size_t offset = 0;
  std::size_t line = 1;
  std::size_t column = 0;
  // " at line L column C", the ending of a positioned error's text.
  std::string text() const;
  friend bool operator==(const JsonTextPosition&, const JsonTextPosition&) = default;
};

// A failed read. `kind` is ErrorKind::malformed for text that is not JSON (bad syntax, cut
// short, nested too deep) and ErrorKind::invalid_input for JSON that does not fit the record.
// The text reader gives `at` where the value that failed was read; a read from a parsed value
// has none.
struct JsonReadError {
  std::string reason;  // what went wrong, without the position
  ErrorKind kind = ErrorKind::invalid_input;
  std::optional<JsonTextPosition> at;
  // The reader's full text: the reason, then the position if there is one.
  std::string text() const { return at ? reason + at->text() : reason; }
  Error to_error() const { return Error(kind, text()); }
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
