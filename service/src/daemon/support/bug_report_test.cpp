/*
 * Checks the parts of the problem report that can run without a configuration: the screenshot cap,
 * the processor names and the index statistics. The statistics tests build small SQLite files in a
 * temporary folder and compare the whole Markdown text, or only the step name that begins an
 * error.
 */
#include "daemon/support/bug_report.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "testing/files.h"
#include "testing/temp_dir.h"
#include "utils/sqlite/connection.h"

namespace tavrin::daemon::support {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The cap is inclusive: 900,000 bytes are sent whole, while 900,001 leave a null text and the
// number 900001. An empty screenshot stays an empty string, distinct from null for none.
TEST(BugReport, AScreenshotIsSentUpToTheCapAndOnlyMeasuredPastIt) {
  struct Case {
    std::optional<std::string> shot;
    json text;
    json dropped;
  };
  const std::string at_cap(900'000, 'A');
  const std::string past_cap(900'001, 'A');
  const Case cases[] = {
      {std::nullopt, nullptr, nullptr},
      {"", "", nullptr},
      {at_cap, at_cap, nullptr},
      {past_cap, nullptr, 900001},
  };
  for (const auto& c : cases) {
    json metadata = json::object();
    put_screenshot(metadata, c.shot);
    EXPECT_EQ(metadata["screenshot_jpeg_base64"], c.text) << (c.shot ? c.shot->size() : 0);
    EXPECT_EQ(metadata["screenshot_dropped_bytes"], c.dropped);
  }
}

// The 32-bit names stop at i686, so i786 gives no processor, just like an unknown or empty name.
TEST(BugReport, TheMachinesOwnProcessor) {
  struct Case {
    const char* machine;
    std::optional<std::string> arch;
  };
  const Case cases[] = {
      {"x86_64", "x86_64"},   {"aarch64", "aarch64"},   {"i386", "x86"},           {"i686", "x86"},
      {"i786", std::nullopt}, {"armv7l", std::nullopt}, {"riscv64", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(machine_arch_of(c.machine), c.arch) << c.machine;
}

// Gives each test its own folder, with a helper that builds a fresh index file there from SQL row
// inserts.
class RegistryStatsTest : public ::testing::Test {
 protected:
  // A registry_items table holding the given rows of (item_type, status).
  fs::path index_with(const std::string& rows_sql) {
    const fs::path file = dir_.path() / "registry_index.sqlite";
    // A test may call this helper several times, and CREATE TABLE would fail on the table left by
    // the call before.
    fs::remove(file);
    auto db = utils::sqlite::Connection::open(file);
    EXPECT_TRUE(db);
    EXPECT_TRUE(
        db->exec("CREATE TABLE registry_items (file_path TEXT, item_type TEXT, status TEXT);" + rows_sql));
    return file;
  }
  tavrin::testing::TempDir dir_;
};

// Three of the four rows are photos and three are done, so those lines lead their groups. A table
// without rows still gives both headings.
TEST_F(RegistryStatsTest, CountsByTypeThenByStatusMostFirst) {
  const fs::path file = index_with(
      "INSERT INTO registry_items VALUES ('a', 'photo', 'done'), ('b', 'photo', 'pending'), ('c', 'voice', "
      "'done'),"
      "('d', 'photo', 'done');");
  EXPECT_EQ(read_registry_stats_at(file),
            "### By type\n- photo: 3\n- voice: 1\n\n### By status\n- done: 3\n- pending: 1\n");
  EXPECT_EQ(read_registry_stats_at(index_with("")), "### By type\n\n### By status\n");
}

TEST_F(RegistryStatsTest, AMissingIndexIsNotBuiltYetAndIsNeverCreated) {
  const fs::path file = dir_.path() / "registry_index.sqlite";
  EXPECT_EQ(read_registry_stats_at(file), "(registry index not built yet)");
  EXPECT_FALSE(fs::exists(file));
}

// Each case breaks a different step, and the word before the first colon tells which one.
TEST_F(RegistryStatsTest, FailuresSayWhichStepFailed) {
  // Keeps an error's text up to its first colon, so "row: ..." becomes "row:". A success is marked
  // "(ok)" and so can never match an expected step.
  auto prefix = [](const Result<std::string>& r) {
    return r ? std::string("(ok) ") + *r
             : r.error().to_string().substr(0, r.error().to_string().find(':') + 1);
  };
  // A NULL status cannot be read as text: the whole statistics fail.
  EXPECT_EQ(
      prefix(read_registry_stats_at(index_with("INSERT INTO registry_items VALUES ('a', 'photo', NULL);"))),
      "row:");
  // x'41' is a blob, which a TEXT column stores unchanged, so it is refused although its byte
  // would read as a letter.
  EXPECT_EQ(
      prefix(read_registry_stats_at(index_with("INSERT INTO registry_items VALUES ('a', x'41', 'done');"))),
      "row:");

  const fs::path other = dir_.path() / "other.sqlite";
  ASSERT_TRUE(utils::sqlite::Connection::open(other)->exec("CREATE TABLE t (x);"));
  auto no_table = read_registry_stats_at(other);
  ASSERT_FALSE(no_table);
  EXPECT_EQ(no_table.error().to_string(), "prep: no such table: registry_items");

  // SQLite does not read the file's header until it is first needed, so a file that is no database
  // opens and then fails at the prepare step.
  const fs::path garbage = dir_.path() / "garbage.sqlite";
  tavrin::testing::write_file(garbage, std::string(4096, 'x'));
  EXPECT_EQ(prefix(read_registry_stats_at(garbage)), "prep:");
  EXPECT_EQ(tavrin::testing::read_file(garbage), std::string(4096, 'x'));  // opened read-only

  // A FIFO in the index's place is refused rather than waited on.
  const fs::path fifo = dir_.path() / "fifo.sqlite";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(prefix(read_registry_stats_at(fifo)), "open:");
}

// The statement prepares without trouble but leaves ?1 unbound. It must come back as a query
// error, not as an empty list of counts.
TEST(BugReport, GroupCountsRefuseAStatementThatWantsParameters) {
  auto db = utils::sqlite::Connection::open(":memory:");
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->exec("CREATE TABLE registry_items (item_type TEXT);"));
  auto rows =
      registry_group_counts(*db, "SELECT item_type, COUNT(*) FROM registry_items WHERE item_type = ?1");
  ASSERT_FALSE(rows);
  EXPECT_TRUE(rows.error().to_string().starts_with("query: ")) << rows.error().to_string();
}

}  // namespace
}  // namespace tavrin::daemon::support
