// For this folder's tests: a scratch vault whose local data folder lies beside it, and an index
// file at the place the application looks, holding the two period-close tables without column
// types (so a test can store a value of any kind, as a damaged or older index might).
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "desktop/test_support.h"
#include "vault/index_access.h"

namespace tavrin::desktop::vault::testing {

class ScratchVault {
 public:
  ScratchVault() : data_env_("XDG_DATA_HOME", (scratch_.path() / "data").string()) {
    std::filesystem::create_directories(vault());
  }
  std::filesystem::path vault() const { return scratch_.path() / "vault"; }
  std::filesystem::path index_path() const { return *gui_registry_index_path(vault()); }

  void write(const std::filesystem::path& relative, std::string_view text) const {
    const auto file = vault() / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }

  // Runs `sql` on the index made before.
  void exec(std::string_view sql) const {
    auto db = Connection::open(index_path());
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec(sql)) << sql;
  }

  // Creates the index with both tables and runs `sql` on it.
  void make_index(std::string_view sql = {}) const {
    std::filesystem::create_directories(index_path().parent_path());
    auto db = Connection::open(index_path());
    ASSERT_TRUE(db);
    ASSERT_TRUE(
        db->exec("PRAGMA journal_mode=WAL;"
                 "CREATE TABLE period_close_runs (books, period, status, phase, current_activity, "
                 "accountant, updated_at);"
                 "CREATE TABLE period_close_materials (books, period, line_key, kind, sort_order, date, "
                 "vendor, label, amount,"
                 " currency, status, why, source, staged_as, receipt_path, photo_uuid, detail);"));
    if (!sql.empty()) {
      ASSERT_TRUE(db->exec(sql)) << sql;
    }
  }

 private:
  desktop::testing::TempDir scratch_;
  desktop::testing::ScopedEnv data_env_;
};

}  // namespace tavrin::desktop::vault::testing
