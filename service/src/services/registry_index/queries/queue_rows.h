// Row collection shared by the index's list queries: step to the end, decode each row, and
// either skip the rows that do not decode or stop at the first one. Errors of SQLite itself
// always end the list.
#pragma once

#include <utility>
#include <vector>

#include "base/error.h"
#include "utils/sqlite/statement.h"

namespace tavrin::services {

enum class BadRow { skip, fail };

// `decode(st)` returns Result<T> for the current row.
template <class T, class Decode>
Result<std::vector<T>> collect_rows(utils::sqlite::Statement& st, BadRow bad_row, Decode decode) {
  std::vector<T> out;
  while (true) {
    auto row = st.step();
    if (!row) return fail(row.error());
    if (!*row) return out;
    auto value = decode(st);
    if (value)
      out.push_back(std::move(*value));
    else if (bad_row == BadRow::fail)
      return fail(value.error());
  }
}

}  // namespace tavrin::services
