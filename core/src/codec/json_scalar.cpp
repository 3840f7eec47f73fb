/*
 * Puts a JsonScalar into words for error texts: invalid_type_text joins the description from
 * unexpected_text to what was expected, so 5 met in place of a string gives "invalid type: integer
 * `5`, expected a string".
 */
#include "codec/json_scalar.h"

#include "codec/debug_text.h"
#include "codec/float_form.h"

namespace tavrin::codec {

std::string unexpected_text(const JsonScalar& found) {
  using K = JsonScalar::Kind;
  switch (found.kind) {
    case K::null:
      return "null";
    case K::boolean:
      return found.boolean ? "boolean `true`" : "boolean `false`";
    case K::pos_int:
      return "integer `" + std::to_string(found.u) + "`";
    case K::neg_int:
      return "integer `" + std::to_string(found.i) + "`";
    case K::floating:
      return "floating point `" + format_f64(found.f) + "`";
    case K::string:
      return "string " + debug_quoted(found.text);
    case K::array:
      return "sequence";
    case K::object:
      return "map";
  }
  // Reached only when kind holds none of the enumerators, as each case above returns.
  return "value";
}

std::string invalid_type_text(const JsonScalar& found, std::string_view expected) {
  std::string s = "invalid type: ";
  s += unexpected_text(found);
  s += ", expected ";
  s += expected;
  return s;
}

}  // namespace tavrin::codec
