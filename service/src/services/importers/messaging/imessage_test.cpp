/*
 * Tests the iMessage importer against a small Messages database built in a vault's home folder.
 * The fixture keeps the writing connection open, so the rows sit in the -wal file and an import
 * that left it behind would miss them. Tests on the fixture call run() with an optional filter and
 * last import time and compare the stored entries or the error text. The runtime folder must be
 * empty afterwards, which shows that the private copy is gone.
 */
#include "services/importers/messaging/imessage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "services/importers/breadcrumb_test_vault.h"
#include "testing/breadcrumb_source.h"
#include "testing/scoped_env.h"
#include "time/rfc3339.h"
#include "utils/sqlite/connection.h"

namespace tavrin::services::importers {
namespace imessage_test {

namespace fs = std::filesystem;
namespace bc = models::breadcrumb;

// Nanoseconds since 2001-01-01 of a UTC time.
std::int64_t apple(const char* rfc3339) {
  return apple_epoch_nanos(timefmt::parse_rfc3339(rfc3339)->instant());
}

class IMessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(vault_.root() / "runtime");
    fs::create_directories(vault_.root() / "home/Library/Messages");
  }
  void TearDown() override { live_.reset(); }
  // A Messages database in WAL mode whose rows stay in its -wal while the connection lives.
  void make_database(bool with_chats = true) {
    auto db = utils::sqlite::Connection::open(vault_.root() / "home/Library/Messages/chat.db");
    ASSERT_TRUE(db);
    // With automatic checkpoints off, commits stay in chat.db-wal. Closing the last connection
    // would fold them into chat.db, which is why live_ holds on to it.
    std::string sql =
        "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
        "CREATE TABLE handle (ROWID INTEGER PRIMARY KEY, id TEXT);"
        "CREATE TABLE message (ROWID INTEGER PRIMARY KEY, text TEXT, date INTEGER, is_from_me INTEGER,"
        " handle_id INTEGER);"
        "CREATE TABLE chat_message_join (chat_id INTEGER, message_id INTEGER);";
    if (with_chats) sql += "CREATE TABLE chat (ROWID INTEGER PRIMARY KEY, display_name TEXT);";
    sql += "INSERT INTO handle VALUES (1, '+358401234567'), (2, 'ann@example.com');";
    if (with_chats) sql += "INSERT INTO chat VALUES (1, 'Family'), (2, '');";
    // Message 1 is in two chats, 3 and 4 have no text, 5 has a handle id that matches no handle,
    // and 6 has date 0, which the strict lower bound of 0 leaves out.
    sql += fmt::format(
        "INSERT INTO message VALUES (1, 'hi', {}, 0, 1), (2, 'me text', {}, 1, 1), (3, NULL, {}, 0, 1),"
        " (4, '', {}, 0, 2), (5, 'stranger', {}, 0, 0), (6, 'from the epoch', 0, 0, 2),"
        " (7, 'friend', {}, 0, 2);"
        "INSERT INTO chat_message_join VALUES (1, 1), (2, 1);",
        apple("2024-03-30T10:00:00Z"), apple("2024-03-31T10:00:00Z"), apple("2024-03-31T11:00:00Z"),
        apple("2024-03-31T11:00:00Z"), apple("2024-03-31T12:00:00Z"), apple("2024-03-31T13:00:00Z"));
    ASSERT_TRUE(db->exec(sql));
    ASSERT_TRUE(fs::exists(vault_.root() / "home/Library/Messages/chat.db-wal"));
    live_.emplace(std::move(*db));
  }
  ImportResult run(std::vector<std::string> filter = {}, std::optional<std::string> last = std::nullopt) {
    auto source = tavrin::testing::breadcrumb_source("im", {bc::IMessage{filter}});
    source.last_imported_at = std::move(last);
    // Removes earlier entries, so lines() shows what this run wrote.
    fs::remove_all(vault_.data_file("im").parent_path());
    return import_imessage(source, filter, vault_.registry(), vault_.notes());
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& e : vault_.stored("im")) out.push_back(e.source_detail + "|" + e.text + "|" + e.tz);
    return out;
  }

  // Must stay ahead of the overrides below, which build their paths from its root.
  tavrin::testing::BreadcrumbVault vault_;
  tavrin::testing::ScopedEnv home_{"HOME", (vault_.root() / "home").string()};
  tavrin::testing::ScopedEnv runtime_{"XDG_RUNTIME_DIR", (vault_.root() / "runtime").string()};
  tavrin::testing::ScopedEnv tz_{"TZ", "Europe/Helsinki"};
  std::optional<utils::sqlite::Connection> live_;
};

TEST(IMessageQueryTest, QueryAndBound) {
  // Pins the query text by its length in bytes.
  EXPECT_EQ(imessage_query().size(), 523u);
  EXPECT_EQ(apple("2001-01-01T00:00:01Z"), 1000000000);
}

TEST_F(IMessageTest, RowsFromTheCopyWithItsWal) {
  make_database();
  auto written = run();
  ASSERT_TRUE(written) << written.error().to_string();
  // Five entries from seven messages: 1 counts twice, once per chat, and 3, 4 and 6 are dropped.
  // Chat 2 has an empty name, so its row shows the handle. Helsinki went to summer time on 31
  // March, hence +0200 and then +0300.
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "Family|+358401234567: hi|+0200",
                         "+358401234567|+358401234567: hi|+0200",
                         "+358401234567|me: me text|+0300",
                         "unknown|unknown: stranger|+0300",
                         "ann@example.com|ann@example.com: friend|+0300",
                     }));
  EXPECT_EQ(*written, 5u);
  EXPECT_TRUE(fs::is_empty(vault_.root() / "runtime"));

  // Matches the handle in both rows of message 1 and in message 2.
  ASSERT_TRUE(run({"+35840"}));
  EXPECT_EQ(lines().size(), 3u);
  ASSERT_TRUE(run({"Fam"}));
  EXPECT_EQ(lines(), (std::vector<std::string>{"Family|+358401234567: hi|+0200"}));
  // The messages at 12:00 and 13:00 are the ones after 11:30.
  ASSERT_TRUE(run({}, "2024-03-31T11:30:00Z"));
  EXPECT_EQ(lines(), (std::vector<std::string>{"unknown|unknown: stranger|+0300",
                                               "ann@example.com|ann@example.com: friend|+0300"}));
}

TEST_F(IMessageTest, FailuresLeaveNoCopyBehind) {
  auto missing = run();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), "iMessage database not found. Ensure Full Disk Access is granted.");
  // Without the chat table the query fails after the copy was made, so the empty runtime folder
  // below shows that the error path removes it too.
  make_database(false);
  auto failed = run();
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().to_string().starts_with("iMessage query failed: no such table: chat"))
      << failed.error().to_string();
  EXPECT_TRUE(fs::is_empty(vault_.root() / "runtime"));
  ::unsetenv("HOME");
  EXPECT_EQ(run().error().to_string(), "Could not find home directory");
}

}  // namespace imessage_test
}  // namespace tavrin::services::importers
