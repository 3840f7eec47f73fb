// Index reads limited to one identity when one is given: the clause a query appends and the
// statement prepared with the identity bound as its first parameter.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "utils/sqlite/connection.h"
#include "utils/sqlite/statement.h"

namespace tavrin::services {

// " AND identity_id = ?" with an identity, else nothing.
std::string_view identity_clause(const std::optional<std::string>& identity_id);

// The cached statement for `sql`, with the identity bound to ?1 when there is one.
Result<utils::sqlite::Statement> prepare_with_identity(utils::sqlite::Connection& db, const std::string& sql,
                                                       const std::optional<std::string>& identity_id);

}  // namespace tavrin::services
