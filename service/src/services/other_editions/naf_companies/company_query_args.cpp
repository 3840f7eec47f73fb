/*
 * Turns an agent's arguments into a CompanyQuery, and a query back into JSON, through the shared
 * codec.
 */
#include "services/other_editions/naf_companies/company_query_args.h"

#include "codec/json_read.h"
#include "codec/json_write.h"

namespace tavrin::services {

Result<CompanyQuery> read_company_query(JsonMembers members) {
  codec::json_detail::ValueObj fields{std::move(members)};
  CompanyQuery query;
  // The reader reports a wrong value by throwing; callers get it as a Result.
  try {
    codec::json_detail::read_plain_record_members(fields, query);
  } catch (const codec::JsonReadError& e) {
    return fail(e.to_error());
  }
  return query;
}

nlohmann::json serialize_company_query(const CompanyQuery& query) {
  return codec::to_json_value(query);
}

}  // namespace tavrin::services
