/*
 * Reads one record by handing the whole text to the codec's JSON reader.
 */
#include "utils/time_logs/parse_error.h"

#include "codec/json_read.h"

namespace tavrin::time_logs {

Result<ParseError> parse_error_from_json(std::string_view text) {
  return codec::from_json_text<ParseError>(text);
}

}  // namespace tavrin::time_logs
