// What one import read, took and passed over, so its event and log line can say what was
// skipped and why instead of only how much was written.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace tavrin::services::importers {

struct ImportTally {
  std::string unit = "records";  // what `read` counts: "rows", "lines", "messages", "records"
  std::uint64_t read = 0;
  std::uint64_t imported = 0;
  std::map<std::string, std::uint64_t, std::less<>> skipped;  // the reason in a word, and how many

  void skip(std::string_view why, std::uint64_t count = 1);
  std::uint64_t skipped_total() const;
  // "read 12 rows, imported 10, skipped 2 (1 declined, 1 undated)"
  std::string summary() const;
  // {"unit", "read", "imported", "skipped", "skipped_by_reason"}
  nlohmann::json to_json() const;
};

}  // namespace tavrin::services::importers
