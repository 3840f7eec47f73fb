#include "mcp/tool_support/registry_query.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "testing/files.h"
#include "testing/temp_dir.h"

namespace tavrin::mcp {
namespace {

namespace fs = std::filesystem;

// An index file with a table `t` of `rows` numbered rows, opened as a tool opens it.
class RegistryQueryTest : public ::testing::Test {
 protected:
  void make_index(int rows) {
    auto db = utils::sqlite::Connection::open(index_);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec("CREATE TABLE t (v INTEGER, label TEXT)"));
    for (int i = 1; i <= rows; ++i)
      ASSERT_TRUE(db->exec("INSERT INTO t VALUES (" + std::to_string(i) + ", 'row')"));
  }
  RegistryConnection open() {
    auto registry = open_registry_for_tool(index_);
    EXPECT_TRUE(registry) << registry.error().to_string();
    return std::move(*registry);
  }
  // The rows of a successful run, and whether they were cut.
  std::pair<nlohmann::json, bool> rows(std::string_view sql, std::uint32_t cap) {
    auto registry = open();
    auto out = run_registry_query(registry, sql, cap);
    EXPECT_TRUE(out) << sql << ": " << out.error().to_string();
    if (!out) return {};
    return {nlohmann::json::parse(out->json), out->truncated};
  }
  std::string failure(std::string_view sql, std::uint32_t cap = 10) {
    auto registry = open();
    auto out = run_registry_query(registry, sql, cap);
    EXPECT_FALSE(out) << sql;
    return out ? std::string() : out.error().to_string();
  }

  testing::TempDir dir_;
  fs::path index_ = dir_.path() / "registry_index.sqlite";
};

TEST_F(RegistryQueryTest, RowsAreCappedWhateverTheTextSaysAboutLimits) {
  make_index(11);
  struct Case {
    const char* sql;
    std::uint32_t cap;
    std::size_t count;
    bool truncated;
  };
  for (const Case& c : {
           Case{"SELECT v FROM t ORDER BY v;  ", 10, 10, true},
           Case{"SELECT v FROM t WHERE v <= 10", 10, 10, false},
           Case{"select v from t limit 2", 5, 2, false},
           // A LIMIT of the text's own larger than the cap, or "limit" letters that are no LIMIT
           // clause at all, no longer lift the cap.
           Case{"SELECT v FROM t LIMIT 50", 3, 3, true},
           Case{"SELECT v AS limited FROM t", 3, 3, true},
           Case{"SELECT v FROM t WHERE label != 'no limit here'", 4, 4, true},
           Case{"SELECT v FROM t", std::numeric_limits<std::uint32_t>::max(), 11, false},
           Case{"SELECT v FROM t", 0, 0, true},
       }) {
    auto [got, truncated] = rows(c.sql, c.cap);
    EXPECT_EQ(got.size(), c.count) << c.sql;
    EXPECT_EQ(truncated, c.truncated) << c.sql;
    if (!got.empty()) {
      EXPECT_EQ(got[0].begin().value(), 1) << c.sql;
    }
  }
}

TEST_F(RegistryQueryTest, RowsRenderWithSortedKeysAndJsonValues) {
  make_index(0);
  auto registry = open();
  auto out = run_registry_query(registry, "select 1 as a;", 5);
  ASSERT_TRUE(out) << out.error().to_string();
  EXPECT_EQ(out->json, "[\n  {\n    \"a\": 1\n  }\n]");
  EXPECT_FALSE(out->truncated);

  auto [row, cut] =
      rows("SELECT 'b' AS b, 'a' AS a, 1 AS x, 2 AS x, 2.5 AS r, 1e999 AS inf, NULL AS n, x'00' AS blob", 5);
  EXPECT_EQ(row.dump(), R"([{"a":"a","b":"b","blob":null,"inf":null,"n":null,"r":2.5,"x":2}])");
  EXPECT_EQ(rows("SELECT v FROM t", 5).first.dump(), "[]");
}

// Rows rendered one at a time put together exactly as the whole array renders, whatever the
// values hold (quotes, line feeds, backslashes, non-ASCII text).
TEST_F(RegistryQueryTest, RowByRowRenderingIsTheArraysOwn) {
  const std::vector<nlohmann::json> rows = {
      nlohmann::json::parse(R"({"a":"say \"hi\"\nthen go","b":null,"c":2.5})"),
      nlohmann::json::parse(R"({"path":"C:\\x\\y","name":"Seán ☃","n":-3})"),
      nlohmann::json::parse(R"({"tab":"a\tb","ctl":"\u0001"})"),
  };
  for (std::size_t n = 0; n <= rows.size(); ++n) {
    const std::vector<nlohmann::json> some(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(n));
    auto rendered = render_registry_rows(some);
    ASSERT_TRUE(rendered) << rendered.error().to_string();
    EXPECT_EQ(*rendered, nlohmann::json(some).dump(2)) << n;
    // The wire sizes add up to what the array takes as a JSON string's contents.
    std::size_t wire = kRegistryRowsFrame;
    for (const auto& row : some) wire += render_registry_row(row)->wire_size;
    if (n > 0) {
      EXPECT_EQ(wire - 3, json_string_wire_size(*rendered)) << n;
    }
  }
}

// The byte budget stops a result at the last whole row that fits: the rest is never read into
// memory, and the output says the size cut it.
TEST_F(RegistryQueryTest, ABudgetCutsAtWholeRows) {
  make_index(50);
  auto registry = open();
  const std::size_t one_row = render_registry_row(nlohmann::json{{"label", "row"}, {"v", 10}})->wire_size;
  auto out = run_registry_query(registry, "SELECT v, label FROM t WHERE v >= 10 ORDER BY v", 1000,
                                kRegistryRowsFrame + 5 * one_row);
  ASSERT_TRUE(out) << out.error().to_string();
  auto got = nlohmann::json::parse(out->json);
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[4]["v"], 14);
  EXPECT_EQ(out->rows, 5u);
  EXPECT_TRUE(out->truncated);
  EXPECT_TRUE(out->over_size);
  EXPECT_LE(json_string_wire_size(out->json) + 3, kRegistryRowsFrame + 5 * one_row);

  // Rows that fit exactly are all shown; the cap, not the size, then says more match.
  out = run_registry_query(registry, "SELECT v, label FROM t WHERE v >= 10 ORDER BY v", 5,
                           kRegistryRowsFrame + 5 * one_row);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->rows, 5u);
  EXPECT_TRUE(out->truncated);
  EXPECT_FALSE(out->over_size);
  // A first row larger than the whole budget leaves an empty array.
  out = run_registry_query(registry, "SELECT v FROM t", 10, 4);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->json, "[]");
  EXPECT_TRUE(out->over_size);
  EXPECT_EQ(more_rows_note(0).substr(0, 40), "More rows match: only the first 0 are sh");
}

TEST_F(RegistryQueryTest, AgentSqlCannotWriteAttachLoadCodeOrRunTwoStatements) {
  make_index(2);
  struct Case {
    const char* sql;
    const char* error;
  };
  for (const Case& c : {
           Case{"SELECT ?1",
                "Query execution error: Wrong number of parameters passed to query. Got 0, needed 1"},
           Case{"SELECT missing FROM t", "SQL error: no such column: missing"},
           // "-- limit" keeps the text as given, so the refusal comes from the connection rather
           // than from a LIMIT appended where the grammar takes none.
           Case{"DELETE FROM t -- limit", "SQL error: attempt to write a readonly database"},
           Case{"WITH x AS (SELECT 1) INSERT INTO t SELECT 1, 'y' FROM x -- limit",
                "SQL error: attempt to write a readonly database"},
           Case{"ATTACH 'x.db' AS y -- limit", "SQL error: not authorized"},
           Case{"ATTACH'x.db'AS y -- limit", "SQL error: not authorized"},
           Case{"SELECT 1; ATTACH 'x.db' AS y -- limit", "SQL error: only one statement may be given"},
           Case{"SELECT v FROM t;\nDELETE FROM t -- limit", "SQL error: only one statement may be given"},
           Case{"PRAGMA user_version = 7 -- limit", "SQL error: not authorized"},
           Case{"PRAGMA wal_checkpoint -- limit", "SQL error: not authorized"},
           Case{"SELECT load_extension('/tmp/x.so')",
                "SQL error: not authorized to use function: load_extension"},
       }) {
    EXPECT_EQ(failure(c.sql), c.error) << c.sql;
  }
  EXPECT_FALSE(fs::exists(dir_.path() / "x.db"));
  EXPECT_EQ(rows("SELECT count(*) AS n FROM t", 5).first[0]["n"], 2);
  // Reading through virtual tables and describing PRAGMAs still works.
  EXPECT_EQ(rows("SELECT value FROM json_each('[1,2]')", 5).first.size(), 2u);
  EXPECT_EQ(rows("SELECT name FROM pragma_table_info('t')", 5).first.size(), 2u);
  {
    auto db = utils::sqlite::Connection::open(index_);
    ASSERT_TRUE(db->exec("CREATE VIRTUAL TABLE f USING fts5(body); INSERT INTO f VALUES ('a beach day')"));
  }
  EXPECT_EQ(rows("SELECT rowid FROM f WHERE f MATCH 'beach'", 5).first.size(), 1u);
}

TEST_F(RegistryQueryTest, FullTextTablesAreReadableAndTheSchemaStaysUnwritable) {
  {
    auto db = utils::sqlite::Connection::open(index_);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec("CREATE VIRTUAL TABLE f USING fts5(c); INSERT INTO f VALUES ('a sunset')"));
  }
  EXPECT_EQ(rows("SELECT snippet(f, 0, '[', ']', '', 4) AS s FROM f WHERE f MATCH 'sunset'", 5).first[0]["s"],
            "a [sunset]");
  EXPECT_EQ(failure("UPDATE sqlite_master SET sql = '' -- limit"),
            "SQL error: table sqlite_master may not be modified");
  EXPECT_EQ(failure("UPDATE f SET c = 'x' -- limit"), "SQL error: not authorized");
}

TEST_F(RegistryQueryTest, AnEndlessQueryIsInterrupted) {
  make_index(0);
  auto registry = open();
  registry.set_time_limit(std::chrono::milliseconds(200));
  auto out = run_registry_query(
      registry, "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c", 5);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().to_string(), "Row read error: interrupted");
  // The connection answers the next statement with a fresh time limit.
  auto next = run_registry_query(registry, "SELECT 1 AS one", 5);
  ASSERT_TRUE(next) << next.error().to_string();
}

TEST_F(RegistryQueryTest, IndexFilesThatAreMissingOrNotDatabases) {
  auto missing = open_registry_for_tool(index_);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(),
            "SQLite index not found at " + index_.string() + ". Run the app first to build the index.");
  EXPECT_FALSE(fs::exists(index_));  // nothing is created

  ASSERT_EQ(::mkfifo(index_.c_str(), 0600), 0);
  auto fifo = open_registry_for_tool(index_);  // must not wait for a writer
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error().to_string(), "Failed to open SQLite: " + index_.string() + " is not a regular file");
  fs::remove(index_);

  testing::write_file(index_, "SQLite format 3");  // a torn copy
  auto torn = open();
  auto out = run_registry_query(torn, "SELECT v FROM t", 5);
  ASSERT_FALSE(out);
  EXPECT_TRUE(out.error().to_string().starts_with("SQL error: ")) << out.error().to_string();

  fs::remove(index_);
  make_index(1);
  fs::create_symlink(index_, dir_.path() / "link.sqlite");
  EXPECT_TRUE(open_registry_for_tool(dir_.path() / "link.sqlite"));
}

// A call's connection serves the next call of the same index and answers as a new one would:
// rows written since are read, a file put in its place (or gone) is never read through it, and
// one left inside a transaction is not kept.
TEST_F(RegistryQueryTest, AKeptConnectionAnswersAsANewOneWould) {
  make_index(2);
  sqlite3* first = nullptr;
  {
    auto registry = open();
    first = registry.db().handle();
    EXPECT_EQ(rows("SELECT count(*) AS n FROM t", 5).first[0]["n"], 2);
  }
  {
    auto registry = open();
    EXPECT_EQ(registry.db().handle(), first);  // kept from the call before
  }
  {
    auto writer = utils::sqlite::Connection::open(index_);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->exec("INSERT INTO t VALUES (3, 'new'); CREATE TABLE u (w INTEGER)"));
  }
  EXPECT_EQ(rows("SELECT count(*) AS n FROM t", 5).first[0]["n"], 3);
  EXPECT_EQ(rows("SELECT count(*) AS n FROM u", 5).first[0]["n"], 0);

  // Another file renamed into the path: its rows, not the kept file's.
  const fs::path other = dir_.path() / "other.sqlite";
  {
    auto db = utils::sqlite::Connection::open(other);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec("CREATE TABLE t (v INTEGER, label TEXT); INSERT INTO t VALUES (9, 'other')"));
  }
  fs::rename(other, index_);
  EXPECT_EQ(rows("SELECT v FROM t", 5).first, nlohmann::json::parse(R"([{"v": 9}])"));

  // Gone, and then made again at the same path.
  fs::remove(index_);
  EXPECT_FALSE(open_registry_for_tool(index_));
  make_index(1);
  EXPECT_EQ(rows("SELECT count(*) AS n FROM t", 5).first[0]["n"], 1);

  {
    auto registry = open();
    ASSERT_TRUE(registry.db().exec("BEGIN"));
  }
  auto after = open();
  EXPECT_TRUE(after.db().exec("BEGIN")) << "a transaction was carried over";
}

}  // namespace
}  // namespace tavrin::mcp
