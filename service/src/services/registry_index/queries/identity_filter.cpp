/*
 * Keeps a query's optional identity clause and the value bound to it under the same condition.
 */
#include "services/registry_index/queries/identity_filter.h"

namespace tavrin::services {

std::string_view identity_clause(const std::optional<std::string>& identity_id) {
  return identity_id ? " AND identity_id = ?" : "";
}

Result<utils::sqlite::Statement> prepare_with_identity(utils::sqlite::Connection& db, const std::string& sql,
                                                       const std::optional<std::string>& identity_id) {
  auto st = db.prepare_cached(sql);
  if (!st) return fail(st.error());
  // A bare `?` takes the next free number in SQLite, so the clause must hold the statement's first
  // parameter.
  if (identity_id)
    if (auto r = st->bind_text(1, *identity_id); !r) return fail(r.error());
  return st;
}

}  // namespace tavrin::services
