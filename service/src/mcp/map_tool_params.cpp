/*
 * Reads the company tool's arguments by splitting `action` from the other members, which go
 * together to the company query's own reader, and builds the query's schema.
 */
#include "mcp/map_tool_params.h"

#include "codec/json_read.h"
#include "mcp/parameter_schema.h"
#include "services/other_editions/naf_companies/company_query_args.h"

namespace tavrin::mcp {

nlohmann::json company_query_schema(SchemaGenerator& gen) {
  return parameter_schema<services::CompanyQuery>(gen);
}

// The unnamed record only selects this overload; its value is not read.
nlohmann::json merged_schema(const NafCompaniesParams&, SchemaGenerator& gen) {
  return company_query_schema(gen);
}

Result<NafCompaniesParams> naf_companies_params_from_value(const nlohmann::json& value) {
  if (!value.is_object())
    return fail(ErrorKind::invalid_input,
                codec::invalid_type_text(codec::scalar_of(value), "struct NafCompaniesParams"));
  NafCompaniesParams params;
  services::JsonMembers set_aside;
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (it.key() != "action") {
      // Holds a pointer into `value`, not a copy, so `value` must stay alive and unchanged until
      // the query has been read.
      set_aside.emplace_back(it.key(), &it.value());
      continue;
    }
    auto action = codec::from_json_value<std::optional<std::string>>(it.value());
    if (!action) return fail(action.error());
    params.action = std::move(*action);
  }
  auto query = services::read_company_query(std::move(set_aside));
  if (!query) return fail(query.error());
  params.query = std::move(*query);
  return params;
}

}  // namespace tavrin::mcp
