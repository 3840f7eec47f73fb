#include "vault/index_access.h"

#include <sys/stat.h>

#include <array>
#include <cstdint>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop/app_paths.h"
#include "vault/test_index.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::desktop::vault {
namespace {

namespace fs = std::filesystem;
using testing::ScratchVault;

Connection memory_with(std::string_view sql) {
  auto db = Connection::open(":memory:");
  EXPECT_TRUE(db);
  EXPECT_TRUE(db->exec(sql)) << sql;
  return std::move(*db);
}

// The value of a reader that must succeed.
template <class T>
T ok(const Result<T>& read) {
  EXPECT_TRUE(read) << read.error().to_string();
  return read ? *read : T{};
}

// Runs `sql` and hands its first row to `check`.
template <class F>
void on_first_row(Connection& db, std::string_view sql, F check) {
  auto st = db.prepare(sql);
  ASSERT_TRUE(st) << sql;
  ASSERT_EQ(st->step(), true);
  check(*st);
}

TEST(VaultIndexColumns, ReadersFollowTheirConversionTable) {
  auto db = memory_with(
      "CREATE TABLE t (a, b, c, d, e, f);"
      "INSERT INTO t VALUES (NULL, 3000000000, 5, 2.5, 'text', x'00ff');");
  on_first_row(db, "SELECT a, b, c, d, e, f FROM t", [](const Statement& row) {
    // NULL
    EXPECT_FALSE(column_text(row, 0));
    EXPECT_EQ(ok(column_opt_text(row, 0)), std::optional<std::string>());
    EXPECT_FALSE(column_i64(row, 0));
    EXPECT_EQ(ok(column_opt_i64(row, 0)), std::optional<std::int64_t>());
    EXPECT_EQ(ok(column_opt_i32(row, 0)), std::optional<std::int32_t>());
    EXPECT_EQ(ok(column_opt_f64(row, 0)), std::optional<double>());
    // An integer past 32 bits
    EXPECT_EQ(column_i64(row, 1), 3000000000);
    auto narrow = column_opt_i32(row, 1);
    ASSERT_FALSE(narrow);
    EXPECT_THAT(narrow.error().to_string(), HasSubstr("out of range")) << narrow.error().to_string();
    // The integer 5 as a float; integers are no texts
    EXPECT_EQ(ok(column_opt_f64(row, 2)), std::optional<double>(5.0));
    EXPECT_EQ(ok(column_opt_i32(row, 2)), std::optional<std::int32_t>(5));
    EXPECT_FALSE(column_text(row, 2));
    EXPECT_FALSE(column_opt_text(row, 2));
    // A real is only a float
    EXPECT_EQ(ok(column_opt_f64(row, 3)), std::optional<double>(2.5));
    EXPECT_FALSE(column_opt_i64(row, 3));
    // Text
    EXPECT_EQ(column_text(row, 4), "text");
    EXPECT_FALSE(column_opt_f64(row, 4));
    EXPECT_FALSE(column_i64(row, 4));
    // A blob is nothing
    EXPECT_FALSE(column_opt_text(row, 5));
    EXPECT_FALSE(column_opt_f64(row, 5));
    // Past the last column, every reader fails
    EXPECT_FALSE(column_text(row, 6));
    EXPECT_FALSE(column_opt_text(row, 6));
    EXPECT_FALSE(column_i64(row, 6));
    EXPECT_FALSE(column_opt_i64(row, 6));
    EXPECT_FALSE(column_opt_i32(row, 6));
    EXPECT_FALSE(column_opt_f64(row, 6));
  });
  // Text that is not UTF-8.
  on_first_row(db, "SELECT CAST(x'61ff' AS TEXT)", [](const Statement& row) {
    EXPECT_FALSE(column_text(row, 0));
    EXPECT_FALSE(column_opt_text(row, 0));
  });
}

TEST(VaultIndexQueries, CountAndRowsFrameTheirErrors) {
  auto db = memory_with("CREATE TABLE t (v); INSERT INTO t VALUES (1), (2), ('three'), (4);");
  EXPECT_EQ(query_count(db, "SELECT COUNT(*) FROM t WHERE rowid > 100", {}), 0);
  // A sum over no rows is NULL, which counts as 0.
  EXPECT_EQ(query_count(db, "SELECT SUM(v) FROM t WHERE rowid > 100", {}), 0);
  const std::array<SqlParam, 1> one{std::int64_t{1}};
  EXPECT_EQ(query_count(db, "SELECT COUNT(*) FROM t WHERE v > ?1", one), 3);

  const std::string no_row_sql = "SELECT v FROM t WHERE v = 99";
  auto no_row = query_count(db, no_row_sql, {});
  ASSERT_FALSE(no_row);
  EXPECT_TRUE(no_row.error().to_string().ends_with(" — " + no_row_sql)) << no_row.error().to_string();
  auto missing_param = query_count(db, "SELECT COUNT(*) FROM t WHERE v > ?1", {});
  ASSERT_FALSE(missing_param);
  EXPECT_TRUE(missing_param.error().to_string().ends_with(" — SELECT COUNT(*) FROM t WHERE v > ?1"))
      << missing_param.error().to_string();

  const std::function<Result<std::int64_t>(const Statement&)> as_int = [](const Statement& row) {
    return column_i64(row, 0);
  };
  // The reader fails on the third row: nothing is returned, and the bare error carries no SQL.
  auto failed = query_rows<std::int64_t>(db, "SELECT v FROM t ORDER BY rowid", {}, as_int);
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().to_string(), Not(HasSubstr("SELECT"))) << failed.error().to_string();
  auto bad_sql = query_rows<std::int64_t>(db, "SELECT nope FROM t", {}, as_int);
  ASSERT_FALSE(bad_sql);
  EXPECT_EQ(bad_sql.error().to_string(), "no such column: nope");

  auto two = query_rows<std::int64_t>(db, "SELECT v FROM t WHERE rowid <= 2 ORDER BY rowid", {}, as_int);
  EXPECT_EQ(two, (std::vector<std::int64_t>{1, 2}));
  auto none = query_rows<std::int64_t>(db, "SELECT v FROM t WHERE v = 99", {}, as_int);
  EXPECT_EQ(none, std::vector<std::int64_t>{});
}

TEST(VaultIndexOpen, AbsentOpenOrFailedAndNothingCreated) {
  ScratchVault scratch;
  set_startup_vault(scratch.vault().string());
  const fs::path index = scratch.index_path();
  EXPECT_EQ(index.filename(), "registry_index.sqlite");
  EXPECT_TRUE(index.string().starts_with(
      (scratch.vault().parent_path() / "data" / "Quobel" / "Cache" / "vaults").string()))
      << index;

  // No file: absent, and neither the file nor its folder appears.
  EXPECT_EQ(open_index_read_only().state, IndexOpen::State::absent);
  EXPECT_FALSE(fs::exists(index.parent_path()));
  EXPECT_FALSE(open_index_file_read_only(index));
  EXPECT_FALSE(fs::exists(index));

  // A folder of that name is absent too.
  fs::create_directories(index);
  EXPECT_EQ(open_index_read_only().state, IndexOpen::State::absent);
  fs::remove(index);

  // Garbage: failed, framed with the path.
  fs::create_directories(index.parent_path());
  std::ofstream(index, std::ios::binary) << std::string(4096, 'x');
  auto garbage = open_index_read_only();
  ASSERT_EQ(garbage.state, IndexOpen::State::failed);
  EXPECT_TRUE(garbage.error.starts_with(index.string() + ": ")) << garbage.error;
  fs::remove(index);

  // A FIFO of that name is no index and never blocks the open.
  ASSERT_EQ(::mkfifo(index.c_str(), 0600), 0);
  EXPECT_EQ(open_index_read_only().state, IndexOpen::State::absent);
  fs::remove(index);

  scratch.make_index("INSERT INTO period_close_runs (books, period) VALUES ('b', '2026-05');");
  auto opened = open_index_read_only();
  ASSERT_EQ(opened.state, IndexOpen::State::open) << opened.error;
  EXPECT_EQ(query_count(*opened.connection, "SELECT COUNT(*) FROM period_close_runs", {}), 1);
  // Read-only: a write is refused.
  EXPECT_FALSE(opened.connection->exec("DELETE FROM period_close_runs"));

  {
    desktop::testing::ScopedEnv no_home("HOME", std::nullopt);
    desktop::testing::ScopedEnv no_data("XDG_DATA_HOME", std::nullopt);
    auto nowhere = open_index_read_only();
    EXPECT_EQ(nowhere.state, IndexOpen::State::failed);
    EXPECT_EQ(nowhere.error, "no local data folder");
  }
  set_startup_vault(std::nullopt);
}

}  // namespace
}  // namespace tavrin::desktop::vault
