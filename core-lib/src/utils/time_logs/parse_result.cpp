/*
 * Converts parse results from and to JSON text through the codec; reading can fail with an error,
 * and writing picks pretty or compact style.
 */
#include "utils/time_logs/parse_result.h"

#include "codec/json_read.h"
#include "codec/json_write.h"

namespace tavrin::time_logs {

Result<TimeLogParseResult> parse_result_from_json(std::string_view text) {
  return codec::from_json_text<TimeLogParseResult>(text);
}

std::string parse_result_to_json(const TimeLogParseResult& result, bool pretty) {
  return codec::to_json_text(result, pretty ? codec::JsonStyle::pretty : codec::JsonStyle::compact);
}

}  // namespace tavrin::time_logs
