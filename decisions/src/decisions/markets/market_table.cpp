#include "decisions/markets/market_table.h"

#include <mutex>

#include <nlohmann/json.hpp>

#include "decisions/i18n/catalog_format_failure.h"

namespace tavrin::decisions {

MarketTable build_market_table(std::span<const MarketDocument> documents) {
  MarketTable table;
  for (const MarketDocument& document : documents) {
    auto value = read_market_document(document.text);
    if (!value)
      stop_for_broken_document(market_document_failure_message(document.code, value.error().to_string()));
    table.insert_or_assign(std::string(document.code), std::move(*value));
  }
  return table;
}

const MarketTable& market_table() {
  // call_once makes late arrivals wait, and a failed build stops the process before any caller
  // could see a half-built table.
  static std::once_flag once;
  static const MarketTable* table = nullptr;
  std::call_once(once, [] { table = new MarketTable(build_market_table(embedded_market_documents())); });
  return *table;
}

}  // namespace tavrin::decisions
