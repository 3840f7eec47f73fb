/*
 * Reads null or a minute text, choosing by the first character after whitespace.
 */
#include "services/registry_index/queries/minute_field.h"

#include <string>

#include "codec/json_text_in.h"
#include "time/minute_text.h"

namespace tavrin::services {

std::optional<timefmt::DateTime> read_last_fired(codec::JsonTextIn& in) {
  // Other words that begin with n, such as `nill`, also go this way and fail in scalar().
  if (in.peek_ws() == 'n') {
    in.scalar();  // null, or the reader's bad-literal error
    return std::nullopt;
  }
  auto text = in.string_value("a string");
  auto wall = timefmt::parse_minute_text(text);
  if (!wall) throw codec::JsonReadError{wall.error().to_string(), ErrorKind::invalid_input, std::nullopt};
  return *wall;
}

}  // namespace tavrin::services
