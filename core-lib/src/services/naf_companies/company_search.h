// The company search behind POST /naf/companies: the person's own company notes, and in
// editions that read it the online company database, answered as one JSON object that always
// says which sources were searched, which were not and why.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "services/naf_companies/company_db_client.h"

namespace tavrin::services {

struct CompanyQuery {
  std::optional<std::string> name;
  std::optional<std::string> domain;
  std::optional<std::string> registry_id;
  std::optional<std::string> market;
  std::optional<std::string> sector;
  std::optional<std::string> size;
  std::optional<std::string> revenue;
  std::optional<std::string> status;
  std::optional<std::uint32_t> limit;
  std::optional<std::string> cursor;
  std::optional<bool> follow;
  std::optional<std::string> workspace_id;
  friend bool operator==(const CompanyQuery&, const CompanyQuery&) = default;
};

// An object by its keys (null as absent, others ignored), an array as the fields in order; any
// other value or a field of the wrong type is an error. Empty texts count as absent.
Result<CompanyQuery> company_query_from_json(const nlohmann::json& value);

inline constexpr std::string_view kCompanyCitationRule =
    "Cite a database company as its `cite` (db:<market>/<id>). Never use a company with marketing_opt_out: true "
    "for outreach. An empty list means none in the sources searched, not that no such company exists. For a name "
    "search, the company named is `match` (a name_match: exact result); a partial match is another company or a "
    "subsidiary, never the one named.";

struct CompanySearchPlaces {
  std::filesystem::path root;       // the vault (tavrin_path)
  std::string base_url;             // the company database
  std::filesystem::path cache_dir;  // the company cache folder
};

// The search answer, keys in byte order. Never fails: every problem is a `not_searched` entry.
nlohmann::ordered_json search_companies(const CompanySearchPlaces& places, const CompanyQuery& query,
                                        bool reads_company_db, const CompanyDbWaits& waits);

}  // namespace tavrin::services
