// The country markets the program knows: each country code (ISO 3166-1 alpha-2, upper case) with
// its market document (market_document.h). The language-and-country step offers these countries;
// the set-up texts name the example banks of the person's country from them.
#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "decisions/markets/market_document.h"

namespace tavrin::decisions {

using MarketTable = std::map<std::string, nlohmann::json, std::less<>>;

// The embedded documents, in code order (generated at build time from data/markets).
std::span<const MarketDocument> embedded_market_documents();

// Reads the documents in order, a later one replacing an earlier one of the same code. A
// document that is not JSON does not return: it stops the process with
// market_document_failure_message.
MarketTable build_market_table(std::span<const MarketDocument> documents);

// The process-wide table of the embedded documents, built on the first call; callers that
// arrive while it is built wait for it, and all share it read-only afterwards.
const MarketTable& market_table();

}  // namespace tavrin::decisions
