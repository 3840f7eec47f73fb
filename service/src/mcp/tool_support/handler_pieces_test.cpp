/*
 * Checks the shared pieces against real files in a temporary folder and a real in-memory SQLite
 * database, so that file types, bytes and column types behave as they do in use.
 */
#include "mcp/tool_support/handler_pieces.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/files.h"
#include "testing/temp_dir.h"
#include "utils/sqlite/connection.h"

namespace tavrin::mcp {
namespace {

namespace fs = std::filesystem;

TEST(FdaTokenTest, TrimmedWhenReadableAbsentOtherwise) {
  testing::TempDir scratch;
  EXPECT_EQ(read_gui_fda_token(scratch.path()), std::nullopt);
  testing::write_file(scratch.path() / ".fda-token", "  0a1b\r\n");
  EXPECT_EQ(read_gui_fda_token(scratch.path()), "0a1b");
  testing::write_file(scratch.path() / ".fda-token", "");
  EXPECT_EQ(read_gui_fda_token(scratch.path()), "");
  // 0xff and 0xfe occur in no UTF-8 text, so a file that can be read still gives none.
  testing::write_file(scratch.path() / ".fda-token", "\xff\xfe");
  EXPECT_EQ(read_gui_fda_token(scratch.path()), std::nullopt);
  // mkfifo fails when the name is already taken, so the plain file has to go first.
  fs::remove(scratch.path() / ".fda-token");
  // Another local user's FIFO in its place must not hang the tool.
  ASSERT_EQ(::mkfifo((scratch.path() / ".fda-token").c_str(), 0600), 0);
  // Opening a FIFO for reading normally waits for a writer, and none comes here, so a reader that
  // opened it that way would stall the test instead of failing it.
  EXPECT_EQ(read_gui_fda_token(scratch.path()), std::nullopt);
}

TEST(OriginalReadErrorTest, BytesPassAndAFailureBecomesAnInternalError) {
  EXPECT_EQ(std::get<std::string>(original_read_error(std::string("\x89PNG"), "/p/a.png")), "\x89PNG");
  auto failed = original_read_error(fail("No such file or directory (os error 2)"), "/p/a.heic");
  const auto& error = std::get<ProtocolError>(failed);
  EXPECT_EQ(error.code, kInternalError);
  EXPECT_EQ(error.message,
            "Failed to read on-disk original /p/a.heic: No such file or directory (os error 2)");
  EXPECT_FALSE(error.data);
}

TEST(EntityListLinesTest, DatesConfidenceAndUnreadableRows) {
  // The columns of the table below have no declared type, so SQLite keeps each value as it was
  // given: 12 stays an integer and 'many' stays text.
  auto db = utils::sqlite::Connection::open(":memory:");
  ASSERT_TRUE(db);
  ASSERT_TRUE(
      db->exec("CREATE TABLE entities (name, slug, date_start, date_end, asset_count, confidence);"
               "INSERT INTO entities VALUES ('Ann', 'ann', '2019-04', NULL, 12, NULL);"
               "INSERT INTO entities VALUES ('Bo', 'bo', NULL, '2020-01', 3, 'high');"
               "INSERT INTO entities VALUES ('Odd', 'odd', '2019', '2020', 'many', 'low');"
               "INSERT INTO entities VALUES ('Cy', 'cy', '2018-01', '2021-12', 1, 'low');"));
  // Without ORDER BY the expected lines lean on a plain table scan giving rows in insertion order.
  // The 'Odd' row lies before 'Cy' to show that a skipped row does not end the list.
  auto rows = db->prepare("SELECT name, slug, date_start, date_end, asset_count, confidence FROM entities");
  ASSERT_TRUE(rows);
  EXPECT_EQ(entity_list_lines(*rows), (std::vector<std::string>{
                                          "Ann (ann) \u2014 12 photos, 2019-04 \u2013 present [unknown]",
                                          "Bo (bo) \u2014 3 photos, unknown dates [high]",
                                          "Cy (cy) \u2014 1 photos, 2018-01 \u2013 2021-12 [low]",
                                      }));
}

}  // namespace
}  // namespace tavrin::mcp
