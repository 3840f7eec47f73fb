/*
 * Keeps count of what an import passed over, by reason, and renders it as a log sentence or as
 * JSON. The total is summed from the reasons on demand, so the two cannot disagree; read and
 * imported are whatever the caller set.
 */
#include "services/importers/import_tally.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace tavrin::services::importers {

void ImportTally::skip(std::string_view why, std::uint64_t count) {
  // A zero count adds no key, so "0 undated" cannot appear.
  if (count == 0) return;
  // The map's transparent comparison allows a lookup by view; a string is built just for a new
  // reason.
  auto it = skipped.find(why);
  if (it == skipped.end()) it = skipped.emplace(std::string(why), 0).first;
  it->second += count;
}

std::uint64_t ImportTally::skipped_total() const {
  std::uint64_t total = 0;
  for (const auto& [why, count] : skipped) total += count;
  return total;
}

std::string ImportTally::summary() const {
  std::string text =
      fmt::format("read {} {}, imported {}, skipped {}", read, unit, imported, skipped_total());
  if (skipped.empty()) return text;
  text += " (";
  bool first = true;
  for (const auto& [why, count] : skipped) {
    text += fmt::format("{}{} {}", first ? "" : ", ", count, why);
    first = false;
  }
  return text + ")";
}

nlohmann::json ImportTally::to_json() const {
  nlohmann::json reasons = nlohmann::json::object();
  for (const auto& [why, count] : skipped) reasons[why] = count;
  return {{"unit", unit},
          {"read", read},
          {"imported", imported},
          {"skipped", skipped_total()},
          {"skipped_by_reason", std::move(reasons)}};
}

}  // namespace tavrin::services::importers
