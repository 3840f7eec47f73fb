// The company cache folder ("naf-companies" in the service's cache folder): every database row
// the search received (rows/<id>.json with its fetch time), the companies the person follows
// (followed.json), and the marketing opt-out lookup over the own notes and the cached rows.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tavrin::services {

std::filesystem::path naf_companies_cache_dir();

// The cache file name of a raw id: ":", "/" and "\" as "_", then ".json"; nothing for an id
// that would not name one plain file (empty, "." or "..", a control character, over 200 bytes).
std::optional<std::string> company_row_file_name(std::string_view id);

// Stores one row as {"fetched_at", "row"}; failures are logged or ignored.
void cache_company_row(const std::filesystem::path& cache_dir, const nlohmann::json& row);

// The ids in followed.json; empty when it is missing or not an array of texts.
std::vector<std::string> read_followed_companies(const std::filesystem::path& cache_dir);

// Appends the ids not followed yet, in order, and writes the list (also when nothing was added).
void follow_companies(const std::filesystem::path& cache_dir, const std::vector<std::string>& ids);

// True when a matching own note or cached row says the company wants no marketing, false when a
// match says otherwise, nothing when nothing matches or the company has no identity.
std::optional<bool> company_marketing_opt_out(const std::filesystem::path& vault,
                                              const std::optional<std::string>& domain,
                                              const std::optional<std::string>& market,
                                              const std::optional<std::string>& registry_id);
// The same over a given cache folder.
std::optional<bool> company_marketing_opt_out_in(const std::filesystem::path& vault,
                                                 const std::filesystem::path& cache_dir,
                                                 const std::optional<std::string>& domain,
                                                 const std::optional<std::string>& market,
                                                 const std::optional<std::string>& registry_id);

}  // namespace tavrin::services
