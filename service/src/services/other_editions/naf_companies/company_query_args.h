// The company query as an agent's `naf_companies` call brings it, and as the tool hands it on to
// POST /naf/companies. The call's reading keeps the strict reader's texts ("invalid type: string
// \"25\", expected u32"), unlike the route's own body reader, and keeps empty texts as values.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "services/other_editions/naf_companies/company_search.h"

namespace tavrin::services {

// Members of a parsed arguments object, in its order (ascending key bytes).
using JsonMembers = std::vector<std::pair<std::string_view, const nlohmann::json*>>;

// Only the twelve field names count, exactly and case-sensitively; other members are passed
// over whatever they hold. Null leaves a field absent. The first value of a wrong kind ends the
// read with its error.
Result<CompanyQuery> read_company_query(JsonMembers members);

// All twelve keys, an absent field as null, `limit` a number and `follow` a boolean. The tool
// adds `action` itself.
nlohmann::json serialize_company_query(const CompanyQuery& query);

}  // namespace tavrin::services
