/*
 * Runs the lookup against small SQLite files built for each test and checks both the entry and the
 * log, since the log is the only place where the cause of an empty result shows. The fixture gives
 * each test a fresh temporary folder and a debug log filter; `make_db` creates the table and adds
 * the rows a test passes as SQL. Tests start a log capture before the lookups whose lines they
 * check.
 */
#include "services/markdown_service/voice_memo_db.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "base/log.h"
#include "base/log_capture.h"
#include "services/vault_layout/vault_structure_test_util.h"
#include "utils/files/service_folders.h"

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;

class VoiceMemoDb : public ::testing::Test {
 protected:
  void SetUp() override {
    db_path_ = dir_ / "CloudRecordings.db";
    // The causes of an empty result are logged at debug, so a stricter filter would hide the lines
    // the tests look for.
    log::set_filter("debug");
  }

  // A fixture database with the table and the columns the lookup reads, plus rows given as SQL.
  void make_db(const fs::path& path, const std::string& rows_sql) {
    // The home folder test puts its database several folders deep, and SQLite does not create
    // folders.
    fs::create_directories(path.parent_path());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // The label and title columns have no declared type, so SQLite stores values in them as given,
    // without converting them.
    std::string sql =
        "CREATE TABLE ZCLOUDRECORDING (Z_PK INTEGER PRIMARY KEY, ZPATH TEXT, ZCUSTOMLABEL, "
        "ZENCRYPTEDTITLE);" +
        rows_sql;
    char* err = nullptr;
    // EXPECT and not ASSERT, so that the message is freed and the database closed after a failure
    // as well.
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
  }

  testing::TempVault dir_;
  fs::path db_path_;
};

TEST_F(VoiceMemoDb, TitlesAndRecordingTimes) {
  // The labels cover a space or a lower-case "t" between date and time, a fraction and an empty
  // text. The titles cover near misses of the default name: no number, a trailing letter, a small
  // "r" and digits that are not ASCII. The blank title mixes spaces, a tab and U+3000, so trimming
  // must know Unicode spaces. The table has no index on ZPATH, so it is scanned in insertion order
  // and "first" answers for the duplicate key.
  make_db(db_path_, R"(
    INSERT INTO ZCLOUDRECORDING (ZPATH, ZCUSTOMLABEL, ZENCRYPTEDTITLE) VALUES
      ('z.m4a', '2023-05-01T10:20:30Z', '  Groceries  '),
      ('space.m4a', '2023-05-01 10:20:30.5+02:00', 'Recording 12'),
      ('nulls.m4a', NULL, NULL),
      ('r.m4a', '', 'Recording'),
      ('r2.m4a', '2023-05-01t10:20:30z', 'Recording 12a'),
      ('r3.m4a', NULL, 'recording 12'),
      ('r4.m4a', NULL, 'Recording ١٢'),
      ('blank.m4a', NULL, ' ' || char(12288) || char(9) || ' '),
      ('dup.m4a', NULL, 'first'),
      ('dup.m4a', NULL, 'second');
  )");
  struct Case {
    std::string_view key;
    VoiceMemoDbEntry want;
  };
  const Case cases[] = {
      {"z.m4a", {"2023-05-01T10:20:30Z", "Groceries"}},
      {"space.m4a", {"2023-05-01 10:20:30.5+02:00", std::nullopt}},
      {"nulls.m4a", {std::nullopt, std::nullopt}},
      {"r.m4a", {std::nullopt, "Recording"}},
      {"r2.m4a", {"2023-05-01t10:20:30z", "Recording 12a"}},
      {"r3.m4a", {std::nullopt, "recording 12"}},
      {"r4.m4a", {std::nullopt, "Recording ١٢"}},
      {"blank.m4a", {std::nullopt, std::nullopt}},
      {"dup.m4a", {std::nullopt, "first"}},
  };
  log::LogCapture capture;
  for (const auto& c : cases) EXPECT_EQ(voice_memo_title_from_db_at(db_path_, c.key), c.want) << c.key;
  EXPECT_FALSE(capture.contains("non-RFC3339")) << "an empty label is not warned about";
}

TEST_F(VoiceMemoDb, MissingRowIsAbsentNotAnEmptyEntry) {
  // The table exists but is empty, so the query itself succeeds. Compare the row of nulls above,
  // which gives an entry with both fields absent.
  make_db(db_path_, "");
  log::LogCapture capture;
  EXPECT_EQ(voice_memo_title_from_db_at(db_path_, "nope.m4a"), std::nullopt);
  EXPECT_TRUE(
      capture.contains("DEBUG tavrin::services::markdown_service: No CloudRecordings row for: nope.m4a"));
}

TEST_F(VoiceMemoDb, LabelThatIsNoTimestampWarns) {
  make_db(db_path_,
          "INSERT INTO ZCLOUDRECORDING (ZPATH, ZCUSTOMLABEL, ZENCRYPTEDTITLE) VALUES ('w.m4a', 'Tuesday', "
          "'Walk');");
  log::LogCapture capture;
  // A bad label costs only the time; the title of the same row is still returned.
  EXPECT_EQ(voice_memo_title_from_db_at(db_path_, "w.m4a"), (VoiceMemoDbEntry{std::nullopt, "Walk"}));
  // All captured lines are compared, so this also shows that a lookup that finds its row logs
  // nothing else, even at debug.
  EXPECT_EQ(
      capture.lines(),
      std::vector<std::string>{"WARN tavrin::services::markdown_service: Voice Memos DB returned non-RFC3339 "
                               "timestamp for w.m4a: Tuesday"});
}

TEST_F(VoiceMemoDb, FailuresAreAbsentWithTheirCause) {
  log::LogCapture capture;
  EXPECT_EQ(voice_memo_title_from_db_at(dir_ / "none" / "CloudRecordings.db", "k"), std::nullopt);
  // The text ends without a closing quote because the logged path goes on with the file name.
  EXPECT_TRUE(capture.contains("Voice Memos database not found at \"" + (dir_ / "none").string()));
  EXPECT_FALSE(fs::exists(dir_ / "none")) << "the lookup never creates the database";

  // A folder exists but is not a regular file, so it is turned away before SQLite sees it, as is
  // the FIFO below.
  fs::create_directories(dir_ / "folder.db");
  EXPECT_EQ(voice_memo_title_from_db_at(dir_ / "folder.db", "k"), std::nullopt);
  ASSERT_EQ(::mkfifo((dir_ / "fifo.db").c_str(), 0600), 0);
  EXPECT_EQ(voice_memo_title_from_db_at(dir_ / "fifo.db", "k"), std::nullopt);  // answered, not waited on
  EXPECT_TRUE(capture.contains("Voice Memos database at \"" + (dir_ / "fifo.db").string() +
                               "\" is not a regular file"));
  dir_.write("junk.db", "this is not a database, just some text to fill a page");
  EXPECT_EQ(voice_memo_title_from_db_at(dir_ / "junk.db", "k"), std::nullopt);
  // The cause is a failed query and not a failed open, because SQLite looks at the content only
  // when the statement is prepared.
  EXPECT_TRUE(capture.contains("Voice Memos DB query failed for k: file is not a database"));

  fs::path other = dir_ / "other.db";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
  // The untyped column keeps 42 as an integer, which the lookup must refuse and not turn into
  // text.
  sqlite3_exec(
      db,
      "CREATE TABLE unrelated (x); CREATE TABLE ZCLOUDRECORDING (ZPATH, ZCUSTOMLABEL, ZENCRYPTEDTITLE);"
      "INSERT INTO ZCLOUDRECORDING VALUES ('n.m4a', 42, 'ok');",
      nullptr, nullptr, nullptr);
  sqlite3_close(db);
  // The title "ok" is valid, yet it is lost with the refused label.
  EXPECT_EQ(voice_memo_title_from_db_at(other, "n.m4a"), std::nullopt);
  EXPECT_TRUE(capture.contains(
      "Voice Memos DB query failed for n.m4a: Invalid column type Integer at index: 0, name: ZCUSTOMLABEL"));
  EXPECT_EQ(voice_memo_title_from_db_at(dir_ / "unrelated.db", "k"), std::nullopt);
}

TEST_F(VoiceMemoDb, ReadOnlyDatabaseIsNotTouched) {
  make_db(db_path_, "INSERT INTO ZCLOUDRECORDING (ZPATH, ZENCRYPTEDTITLE) VALUES ('a.m4a', 'Idea');");
  ASSERT_EQ(::chmod(db_path_.c_str(), 0444), 0);
  // Taken after the rows are written and the mode is changed, so only the lookup lies between the
  // two readings.
  auto before = fs::last_write_time(db_path_);
  EXPECT_EQ(voice_memo_title_from_db_at(db_path_, "a.m4a"), (VoiceMemoDbEntry{std::nullopt, "Idea"}));
  EXPECT_EQ(fs::last_write_time(db_path_), before);
  // A rollback journal beside the database would be a trace of a write.
  EXPECT_FALSE(fs::exists(dir_ / "CloudRecordings.db-journal"));
}

TEST_F(VoiceMemoDb, DatabaseUnderTheHomeFolder) {
  auto folders = utils::service_folders_under(dir_.path());
  // The lookup by key alone takes its home from the service folders, so this points it at the
  // temporary folder and not at the real user's recordings.
  folders.home = dir_.path();
  utils::ScopedServiceFolders home(folders);
  EXPECT_EQ(
      voice_memos_db_path(dir_.path()),
      dir_ / "Library/Group Containers/group.com.apple.VoiceMemos.shared/Recordings/CloudRecordings.db");
  {
    log::LogCapture capture;
    // Asked once before the database exists and again after: the first empty answer must not be
    // remembered.
    EXPECT_EQ(voice_memo_title_from_db("a.m4a"), std::nullopt);
    EXPECT_TRUE(capture.contains("Voice Memos database not found at"));
  }
  make_db(voice_memos_db_path(dir_.path()),
          "INSERT INTO ZCLOUDRECORDING (ZPATH, ZENCRYPTEDTITLE) VALUES ('a.m4a', 'Idea');");
  EXPECT_EQ(voice_memo_title_from_db("a.m4a"), (VoiceMemoDbEntry{std::nullopt, "Idea"}));
}

}  // namespace
}  // namespace tavrin::services
