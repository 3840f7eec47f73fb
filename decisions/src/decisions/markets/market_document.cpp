/*
 * Passes the text to the shared JSON parser and returns its error as it is; the message function
 * adds the country code.
 */
#include "decisions/markets/market_document.h"

#include <fmt/core.h>

#include "codec/json_read.h"

namespace tavrin::decisions {

Result<nlohmann::json> read_market_document(std::string_view text) {
  return codec::parse_json(text);
}

std::string market_document_failure_message(std::string_view code, std::string_view error) {
  return fmt::format("data/markets/{}.json is not valid JSON: {}", code, error);
}

}  // namespace tavrin::decisions
