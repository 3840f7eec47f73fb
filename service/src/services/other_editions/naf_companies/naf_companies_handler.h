// POST /naf/companies: the agents' company questions. "find" runs the company search,
// "changes" the change feed of the followed companies, "sources" lists the company sources.
// Every answer, errors included, is a JSON value for a 200 reply.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "services/other_editions/naf_companies/company_db_client.h"
#include "services/other_editions/naf_companies/company_search.h"

namespace tavrin::services {

struct NafCompaniesSetting {
  bool reads_company_db = false;
  std::string base_url;
  std::filesystem::path cache_dir;
  CompanyDbWaits waits;
};

// This edition's setting: the database is not read.
NafCompaniesSetting naf_companies_setting();

nlohmann::ordered_json naf_companies_handler(const nlohmann::json& body, const NafCompaniesSetting& setting);

}  // namespace tavrin::services
