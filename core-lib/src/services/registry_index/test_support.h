// Helpers for the registry index tests: a scratch folder and one-value queries.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "utils/sqlite/connection.h"

namespace tavrin::services::testing {

// A temporary folder owned by one object and deleted with it. Two random numbers in the name keep
// parallel runs apart. Copying is disabled because the first copy destroyed would delete the
// folder under the other.
class ScratchDir {
 public:
  ScratchDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("quobel-index-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    // With an error code the removal reports failure without throwing, which a destructor must not
    // do.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Replaces an existing file. The temporary stream closes at the end of the statement, so the text
// can be read back at once.
inline void write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The rows of a query, each column rendered as text ("NULL" for NULL), columns joined by "|".
inline std::vector<std::string> rows(utils::sqlite::Connection& db, const std::string& sql) {
  std::vector<std::string> out;
  auto st = db.prepare(sql);
  EXPECT_TRUE(st) << sql << ": " << st.error().to_string();
  if (!st) return out;
  // A step that fails ends the loop just as the last row does, and the rows gathered so far are
  // returned.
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
          // One star opens the result, the other the optional; NULL was handled above.
          // std::to_string prints six decimals, so 1.5 becomes "1.500000".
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

// Gives the first row only, its columns still joined by "|". "<no row>" keeps an empty result
// apart from a stored NULL, which reads "NULL".
inline std::string one(utils::sqlite::Connection& db, const std::string& sql) {
  auto r = rows(db, sql);
  return r.empty() ? "<no row>" : r.front();
}

// A table that does not exist gives an empty list, not an error.
inline std::vector<std::string> column_names(utils::sqlite::Connection& db, const std::string& table) {
  return rows(db, "SELECT name FROM pragma_table_info('" + table + "')");
}

}  // namespace tavrin::services::testing
