// One country's market document as the programs carry it: a JSON object of what people there
// pay with (`railNames`) and, for some countries, how their bank statements and everyday
// spending read. The build step that embeds the documents and the table built at run time read
// them with the same reader, so a document the build accepted reads the same in the program.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"

namespace tavrin::decisions {

// One embedded document as the build step lists it: its country code and the file's bytes.
struct MarketDocument {
  std::string_view code;
  std::string_view text;
};

// The document's JSON value; on failure the JSON reader's message.
Result<nlohmann::json> read_market_document(std::string_view text);

// "data/markets/<code>.json is not valid JSON: <error>".
std::string market_document_failure_message(std::string_view code, std::string_view error);

}  // namespace tavrin::decisions
