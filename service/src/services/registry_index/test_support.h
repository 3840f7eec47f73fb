// Helpers for the registry index tests: a scratch folder and one-value queries.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "services/registry_index/store/registry_open.h"
#include "testing/files.h"
#include "testing/temp_dir.h"
#include "utils/sqlite/connection.h"

namespace tavrin::services::testing {

using ScratchDir = ::tavrin::testing::TempDir;
using ::tavrin::testing::read_file;
using ::tavrin::testing::write_file;

// The rows of a query, each column rendered as text ("NULL" for NULL), columns joined by "|".
inline std::vector<std::string> rows(utils::sqlite::Connection& db, const std::string& sql) {
  std::vector<std::string> out;
  auto st = db.prepare(sql);
  EXPECT_TRUE(st) << sql << ": " << st.error().to_string();
  if (!st) return out;
  while (st->step().value_or(false)) {
    std::string line;
    for (int i = 0; i < st->column_count(); ++i) {
      if (i) line += "|";
      switch (st->column_class(i)) {
        case utils::sqlite::StorageClass::null:
          line += "NULL";
          break;
        case utils::sqlite::StorageClass::integer:
          line += std::to_string(*st->int64(i));
          break;
        case utils::sqlite::StorageClass::real:
          line += std::to_string(**st->optional_real(i));
          break;
        default:
          line += st->text(i).value_or("<blob>");
          break;
      }
    }
    out.push_back(line);
  }
  return out;
}

inline std::string one(utils::sqlite::Connection& db, const std::string& sql) {
  auto r = rows(db, sql);
  return r.empty() ? "<no row>" : r.front();
}

// Opens the index of `<root>/Registry` stored at `db_path`, with no configured identities; a
// failure fails the test.
inline RegistryIndex open_test_index(const std::filesystem::path& root,
                                     const std::filesystem::path& db_path) {
  RegistryOpenOptions o;
  o.identities = [] { return Result<std::vector<models::Identity>>(fail("no config")); };
  auto index = open_registry_database(root / "Registry", db_path, o);
  EXPECT_TRUE(index) << index.error().to_string();
  return std::move(*index);
}

inline std::vector<std::string> column_names(utils::sqlite::Connection& db, const std::string& table) {
  return rows(db, "SELECT name FROM pragma_table_info('" + table + "')");
}

}  // namespace tavrin::services::testing
