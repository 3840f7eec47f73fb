/*
 * Exercises the SQLite wrapper against real databases, most of them in memory and private to their
 * test. The tests pin down typed column reads, binding, the statement cache, error kinds,
 * savepoints, open flags and in-place attachment. Several compare raw statement handles, the
 * direct way to see whether the cache reused a statement or made another. Inner blocks matter
 * throughout: closing one drops a statement, savepoint or connection, and the lines after it check
 * what that left behind.
 */
#include "utils/sqlite/connection.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "testing/temp_dir.h"

namespace tavrin::utils::sqlite {
namespace {

// Uses EXPECT because gtest's ASSERT macros need a function that returns void. Each ":memory:"
// open is a separate empty database.
Connection memory_db() {
  auto db = Connection::open(":memory:");
  EXPECT_TRUE(db.has_value());
  return std::move(*db);
}

TEST(SqliteStatementTest, ColumnReadsAcceptOnlyTheirStorageClass) {
  auto db = memory_db();
  // One column of each storage class, by index: 0 INTEGER, 1 REAL, 2 TEXT, 3 BLOB, 4 NULL.
  auto st = db.prepare("SELECT 7, 2.5, 'text', x'00', NULL");
  ASSERT_TRUE(st) << st.error().to_string();
  ASSERT_EQ(st->step(), true);

  EXPECT_EQ(st->int64(0), 7);
  EXPECT_FALSE(st->int64(1));
  EXPECT_FALSE(st->int64(2));
  EXPECT_EQ(st->optional_real(1).value(), std::optional<double>(2.5));
  EXPECT_FALSE(st->optional_real(0));  // an INTEGER is not a REAL
  // optional_number takes both numeric classes and widens the integer 7 to 7.0, where
  // optional_real refused it; text is still refused.
  EXPECT_EQ(st->optional_number(0).value(), std::optional<double>(7.0));
  EXPECT_EQ(st->optional_number(1).value(), std::optional<double>(2.5));
  EXPECT_FALSE(st->optional_number(2));
  EXPECT_EQ(st->text(2), "text");
  EXPECT_FALSE(st->text(0));
  EXPECT_FALSE(st->text(3));
  EXPECT_FALSE(st->text(4));  // required text refuses NULL
  // The outer value() shows that the read succeeded; the empty optional inside stands for NULL.
  EXPECT_EQ(st->optional_text(4).value(), std::optional<std::string>());
  EXPECT_EQ(st->optional_bool(4).value(), std::optional<bool>());
  // A nonzero integer, here 7, reads as true.
  EXPECT_EQ(st->optional_bool(0).value(), std::optional<bool>(true));
  EXPECT_FALSE(st->optional_bool(2));

  auto err = st->text(0);
  // The column has no alias, so SQLite names it after its expression, "7".
  EXPECT_EQ(err.error().to_string(), "Invalid column type INTEGER at index: 0, name: 7 (expected TEXT)");
}

TEST(SqliteStatementTest, BindsOptionalsAsNull) {
  auto db = memory_db();
  // Parameters count from 1 and columns from 0, so what is bound to ?2 is read back from column 1.
  auto st = db.prepare("SELECT ?1 IS NULL, ?2, ?3, ?4, typeof(?5)");
  ASSERT_TRUE(st);
  ASSERT_TRUE(st->bind(1, std::optional<std::string>()));
  ASSERT_TRUE(st->bind(2, std::optional<bool>(false)));
  ASSERT_TRUE(st->bind(3, std::optional<std::int64_t>(-5)));
  // The explicit length of 3 carries the text past its embedded NUL.
  ASSERT_TRUE(st->bind_text(4, std::string_view("a\0b", 3)));
  // A default view has a null data pointer, which SQLite would bind as NULL if it were passed
  // straight on; typeof tells the two apart.
  ASSERT_TRUE(st->bind_text(5, std::string_view()));
  ASSERT_EQ(st->step(), true);
  EXPECT_EQ(st->int64(0), 1);
  EXPECT_EQ(st->int64(1), 0);
  EXPECT_EQ(st->int64(2), -5);
  EXPECT_EQ(st->text(3), std::string("a\0b", 3));
  EXPECT_EQ(st->text(4), "text");  // an empty view is an empty text, not NULL
  EXPECT_FALSE(st->bind_null(9));  // out of range
}

TEST(SqliteConnectionTest, CachedStatementsAreReusedAndResetOnRelease) {
  auto db = memory_db();
  ASSERT_TRUE(db.exec("CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1), (2)"));
  sqlite3_stmt* first = nullptr;
  {
    auto st = db.prepare_cached("SELECT v FROM t WHERE v >= ?1 ORDER BY v");
    ASSERT_TRUE(st);
    // Only kept for comparing addresses once the statement has gone back to the cache.
    first = st->handle();
    ASSERT_TRUE(st->bind_int64(1, 1));
    ASSERT_EQ(st->step(), true);  // left mid-way: the release must reset it
  }
  // Stays alive to the end of the test, so the third request below finds the cached statement in
  // use.
  auto again = db.prepare_cached("SELECT v FROM t WHERE v >= ?1 ORDER BY v");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->handle(), first);
  // Bindings were cleared: NULL compares false, no rows.
  EXPECT_EQ(again->step(), false);

  // Asked for while handed out, the cache gives a separate statement.
  auto nested = db.prepare_cached("SELECT v FROM t WHERE v >= ?1 ORDER BY v");
  ASSERT_TRUE(nested);
  EXPECT_NE(nested->handle(), first);
}

TEST(SqliteConnectionTest, ErrorsCarrySqliteMessages) {
  auto db = memory_db();
  auto bad = db.exec("SELECT * FROM missing");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_string(), "no such table: missing");
  auto prep = db.prepare("SELEC 1");
  ASSERT_FALSE(prep);
  // Read straight after the failed prepare, as SQLite keeps only the latest result code. A syntax
  // error says nothing about the file, hence `other`.
  EXPECT_EQ(db.last_failure_kind(), FailureKind::other);
}

// A missing table is told apart by its kind; every other failure is of no kind a caller acts on.
TEST(SqliteConnectionTest, AMissingTableIsNotFound) {
  auto db = memory_db();
  ASSERT_TRUE(db.exec("CREATE TABLE t (v INTEGER, [no such table: x] TEXT)"));
  // The fourth case has the telling words inside its SQL, but SQLite's message is about the
  // unfinished WHERE; only a message that starts with them counts.
  const struct {
    const char* sql;
    ErrorKind kind;
  } cases[] = {
      {"SELECT * FROM missing", ErrorKind::not_found},
      {"SELECT v FROM t JOIN other ON 1", ErrorKind::not_found},
      {"SELECT nope FROM t", ErrorKind::other},
      {"SELECT 'no such table: t' FROM t WHERE", ErrorKind::other},
      {"SELEC 1", ErrorKind::other},
  };
  for (const auto& c : cases) {
    // The three ways to prepare must agree on the kind. A failed text is not cached, so the order
    // of the ways does not matter.
    for (int way = 0; way < 3; ++way) {
      auto prepared = way == 0   ? db.prepare(c.sql)
                      : way == 1 ? db.prepare_single(c.sql)
                                 : db.prepare_cached(c.sql);
      ASSERT_FALSE(prepared) << c.sql;
      EXPECT_EQ(prepared.error().kind(), c.kind)
          << c.sql << " (" << way << "): " << prepared.error().to_string();
    }
  }
}

TEST(SqliteConnectionTest, FailureKinds) {
  EXPECT_EQ(classify_result_code(SQLITE_BUSY), FailureKind::busy);
  // An extended code, 517, which only matches once it is cut down to its low byte, 5.
  EXPECT_EQ(classify_result_code(SQLITE_BUSY_SNAPSHOT), FailureKind::busy);
  EXPECT_EQ(classify_result_code(SQLITE_LOCKED), FailureKind::busy);
  EXPECT_EQ(classify_result_code(SQLITE_CORRUPT), FailureKind::damaged);
  EXPECT_EQ(classify_result_code(SQLITE_NOTADB), FailureKind::damaged);
  EXPECT_EQ(classify_result_code(SQLITE_ERROR), FailureKind::other);
  EXPECT_EQ(classify_result_code(SQLITE_OK), FailureKind::none);
}

// Row 1 is written in the outer savepoint and row 2 in the inner one. Dropping the inner undoes 2
// alone, the outer commit keeps 1, and row 3 goes with the last savepoint, so the table ends as
// "1".
TEST(SqliteSavepointTest, DroppedWithoutCommitRollsBackAndNests) {
  auto db = memory_db();
  ASSERT_TRUE(db.exec("CREATE TABLE t (v INTEGER)"));
  {
    auto outer = Savepoint::begin(db);
    ASSERT_TRUE(outer);
    ASSERT_TRUE(db.exec("INSERT INTO t VALUES (1)"));
    {
      auto inner = Savepoint::begin(db);
      ASSERT_TRUE(inner);
      ASSERT_TRUE(db.exec("INSERT INTO t VALUES (2)"));
    }  // inner rolled back
    // Works only because the inner savepoint has already ended: both are named "tx", and a release
    // acts on the innermost.
    ASSERT_TRUE(outer->commit());
  }
  {
    auto dropped = Savepoint::begin(db);
    ASSERT_TRUE(db.exec("INSERT INTO t VALUES (3)"));
  }
  auto st = db.prepare("SELECT group_concat(v) FROM t");
  ASSERT_EQ(st->step(), true);
  EXPECT_EQ(st->text(0), "1");
}

TEST(SqliteConnectionTest, OpenFailsForMissingFolder) {
  // The default options create a missing file, but SQLite does not create missing folders.
  auto db = Connection::open("/nonexistent-folder-xyz/a.sqlite");
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().to_string(), "unable to open database file");
}

TEST(SqliteConnectionTest, BoundedCachePreparesPastItsLimitAfresh) {
  // A limit of 1 lets the first text fill the cache.
  auto opened = Connection::open(":memory:", OpenOptions{.statement_cache_limit = 1});
  ASSERT_TRUE(opened);
  Connection& db = *opened;
  sqlite3_stmt* kept = nullptr;
  {
    auto st = db.prepare_cached("SELECT 1");
    ASSERT_TRUE(st);
    kept = st->handle();
  }
  auto again = db.prepare_cached("SELECT 1");
  ASSERT_TRUE(again);
  // A full cache still serves what it holds, since the lookup comes before the limit check.
  EXPECT_EQ(again->handle(), kept);
  // The cache is full: another text runs, and its statement is finalised when dropped.
  auto other = db.prepare_cached("SELECT 2");
  ASSERT_TRUE(other);
  ASSERT_EQ(other->step(), true);
  EXPECT_EQ(other->int64(0), 2);
}

TEST(SqliteConnectionTest, ReadOnlyOpenNeverCreatesTheFile) {
  const testing::TempDir scratch("sqlite-ro");
  const std::filesystem::path& dir = scratch.path();
  const OpenOptions read_only{
      .read_only = true, .create = false, .uri = false, .no_mutex = false, .extended_codes_flag = true};
  // The failed open must also leave no empty file behind, which the next line checks.
  EXPECT_FALSE(Connection::open(dir / "missing.sqlite", read_only));
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.sqlite"));
  {
    // Default options create the file; the block closes this connection before the read-only one
    // opens.
    auto rw = Connection::open(dir / "made.sqlite");
    ASSERT_TRUE(rw);
    ASSERT_TRUE(rw->exec("CREATE TABLE t (v INTEGER)"));
  }
  auto ro = Connection::open(dir / "made.sqlite", read_only);
  ASSERT_TRUE(ro);
  // The table exists, so the insert fails for want of write access and not for a missing name.
  EXPECT_FALSE(ro->exec("INSERT INTO t VALUES (1)"));
}

TEST(SqliteConnectionTest, RowidsNamesAndIdleness) {
  auto db = memory_db();
  EXPECT_EQ(db.file_name(), "");  // in memory: no file
  EXPECT_TRUE(db.idle());
  ASSERT_TRUE(db.exec("CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('a'), ('b')"));
  // Two rows went into a new table, so the last one has rowid 2.
  EXPECT_EQ(db.last_insert_rowid(), 2);
  {
    auto st = db.prepare("SELECT v AS word FROM t");
    ASSERT_TRUE(st);
    EXPECT_TRUE(st->read_only());
    ASSERT_EQ(st->step(), true);
    EXPECT_EQ(st->column_name(0), "word");
    EXPECT_FALSE(db.idle());  // a statement is out
  }
  // Dropping the statement is enough, because prepare() gave one that is finalised and not cached;
  // a cached one would keep the connection from being idle.
  EXPECT_TRUE(db.idle());
  {
    auto begun = Savepoint::begin(db);
    ASSERT_TRUE(begun);
    EXPECT_FALSE(db.idle());  // a transaction is open
  }
  auto write = db.prepare("DELETE FROM t");
  ASSERT_TRUE(write);
  // Tells what the statement would do: the DELETE has been prepared but never stepped.
  EXPECT_FALSE(write->read_only());
}

TEST(SqliteConnectionTest, AttachInPlaceReadsAnotherConnectionsMemoryDatabase) {
  // SQLite's memdb VFS holds the database as one block of memory, which can be attached without a
  // copy. Naming it takes a URI, which the default options allow.
  auto opened = Connection::open("file:attach-source?vfs=memdb");
  ASSERT_TRUE(opened) << opened.error().to_string();
  auto& source = *opened;
  ASSERT_TRUE(source.exec("CREATE TABLE s (v INTEGER); INSERT INTO s VALUES (41), (1)"));
  // Declared after the source and so destroyed before it, which keeps the attached memory valid
  // for as long as `db` may read it.
  auto db = memory_db();
  ASSERT_TRUE(db.attach_in_place(source, "side"));
  auto sum = db.prepare("SELECT sum(v) FROM side.s");
  ASSERT_TRUE(sum);
  ASSERT_EQ(sum->step(), true);
  // 41 + 1, read through the attachment from the other connection's rows.
  EXPECT_EQ(sum->int64(0), 42);
  sum->reset();
  EXPECT_FALSE(db.exec("INSERT INTO side.s VALUES (1)"));  // attached read-only
  // A second attachment under the same name fails with SQLite's message.
  auto again = db.attach_in_place(source, "side");
  ASSERT_FALSE(again);
  // The source can still be read in place; it is the ATTACH that fails on the taken name, so the
  // kind differs from the refusals below.
  EXPECT_FALSE(again.error().is(ErrorKind::unavailable));

  // A database in a file, or in memory but not in one piece, has no image to read in place.
  auto plain_memory = memory_db();
  ASSERT_TRUE(plain_memory.exec("CREATE TABLE s (v INTEGER)"));
  // A plain ":memory:" database keeps its pages apart in the page cache, so there is no single
  // block to hand over.
  auto scattered = db.attach_in_place(plain_memory, "scattered");
  ASSERT_FALSE(scattered);
  EXPECT_TRUE(scattered.error().is(ErrorKind::unavailable));
  const testing::TempDir scratch("sqlite-image");
  const std::filesystem::path& dir = scratch.path();
  {
    auto on_disk = Connection::open(dir / "d.sqlite");
    ASSERT_TRUE(on_disk);
    ASSERT_TRUE(on_disk->exec("CREATE TABLE s (v INTEGER)"));
    // Unlike the in-memory database, this one reports the path it was opened with.
    EXPECT_EQ(on_disk->file_name(), (dir / "d.sqlite").string());
    auto refused = db.attach_in_place(*on_disk, "other");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is(ErrorKind::unavailable));
  }
}

TEST(SqliteStatementTest, PrepareSingleRefusesASecondStatementButNotTrailingComments) {
  auto db = memory_db();
  // What follows the first statement compiles to nothing in each of these, even the lone ";" after
  // a comment.
  for (const char* one : {"SELECT 1", "SELECT 1;", "SELECT 1;  -- done\n", "SELECT 1; /* a */ ;"}) {
    auto st = db.prepare_single(one);
    ASSERT_TRUE(st) << one << ": " << st.error().to_string();
    EXPECT_EQ(st->step(), true) << one;
  }
  // The last text shows that a rest which does not compile gets the same refusal, not SQLite's
  // syntax message.
  for (const char* two : {"SELECT 1; SELECT 2", "SELECT 1;\nATTACH 'x.db' AS y", "SELECT 1; no such words"}) {
    auto st = db.prepare_single(two);
    ASSERT_FALSE(st) << two;
    EXPECT_EQ(st.error().outermost(), "only one statement may be given") << two;
  }
}

}  // namespace
}  // namespace tavrin::utils::sqlite
