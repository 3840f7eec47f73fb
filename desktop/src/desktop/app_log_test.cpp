/*
 * Checks the clock texts, the byte-order mark, the vault tag, the rolling of the log and the
 * folders derived from the environment. Tests that write files do so in a temporary folder, most
 * by pointing the data home there. The vault name is shared by the whole process, so the test that
 * sets it also clears it.
 */
#include "desktop/app_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop/test_support.h"
#include "time/rfc3339.h"

using ::testing::HasSubstr;

namespace tavrin::desktop {
namespace {

using testing::read_all;
using testing::ScopedEnv;
using testing::TempDir;

TEST(AppLogClock, WritesUtcTextsIncludingBeforeTheEpoch) {
  EXPECT_EQ(utc_civil_text(0), "1970-01-01T00:00:00Z");
  // 1709164800 is midnight on a leap day, and 3661 adds one hour, one minute and one second.
  EXPECT_EQ(utc_civil_text(1709164800 + 3661), "2024-02-29T01:01:01Z");
  EXPECT_EQ(utc_civil_text(1767225599), "2025-12-31T23:59:59Z");
  EXPECT_EQ(utc_civil_text(-5), "1970-01-01T00:00:00Z");
  // The text is compared with readings taken before and after it; whole seconds may be equal, so
  // the bounds are inclusive.
  auto before = static_cast<std::int64_t>(unix_now_secs());
  auto now = timefmt::parse_rfc3339_secs(utc_now_civil());
  ASSERT_TRUE(now.has_value());
  EXPECT_GE(*now, before);
  EXPECT_LE(*now, static_cast<std::int64_t>(unix_now_secs()));
}

TEST(AppLog, OpensWithOneByteOrderMarkOnlyForAnEmptyFile) {
  TempDir dir;
  auto path = dir.path() / "Logs" / "mic.log";
  // The first pass creates the folder and the file and writes the mark; the second finds text
  // there and adds only its line.
  for (int i = 0; i < 2; ++i) {
    std::FILE* f = open_log_for_append(path);
    ASSERT_NE(f, nullptr);
    std::fputs("line\n", f);
    std::fclose(f);
  }
  EXPECT_EQ(read_all(path), "\xEF\xBB\xBFline\nline\n");
}

TEST(AppLog, TagsLinesWithTheChosenVaultsName) {
  TempDir dir;
  ScopedEnv data("XDG_DATA_HOME", dir.path().string());
  struct Case {
    std::optional<std::filesystem::path> vault;
    const char* tag;
  };
  // A trailing slash does not change the name, while a root and a path ending in ".." fall back to
  // the plain tag.
  const Case cases[] = {{std::nullopt, "] hello"},
                        {std::filesystem::path("/srv/Books/Home"), " [tray @ Home] hello"},
                        {std::filesystem::path("/srv/Books/Home/"), " [tray @ Home] hello"},
                        {std::filesystem::path("/"), " [tray] hello"},
                        {std::filesystem::path("/srv/Books/.."), " [tray] hello"}};
  for (const auto& c : cases) {
    // Starting without a file leaves only this case's line to search.
    std::filesystem::remove(app_log_path());
    set_log_vault(c.vault);
    append_app_log("tray", "hello");
    std::string text = read_all(app_log_path());
    EXPECT_THAT(text, HasSubstr(c.tag)) << text;
    EXPECT_TRUE(text.ends_with("hello\n"));
  }
  // The roll test expects a plain "[log]" tag, so the name must not outlive this test.
  set_log_vault(std::nullopt);
  EXPECT_EQ(app_log_path(), dir.path() / "Quobel" / "Logs" / "Quobel.log");
}

TEST(AppLog, RollsOnlyALogLargerThanTheLimit) {
  TempDir dir;
  ScopedEnv data("XDG_DATA_HOME", dir.path().string());
  std::filesystem::create_directories(app_log_path().parent_path());
  { std::ofstream(app_log_path()) << "x"; }
  // Growing the one-byte file reaches exactly the limit without writing all that text; at that
  // size nothing is rolled.
  std::filesystem::resize_file(app_log_path(), kAppLogRollLimit);
  roll_app_log();
  EXPECT_EQ(std::filesystem::file_size(app_log_path()), kAppLogRollLimit);

  std::filesystem::resize_file(app_log_path(), kAppLogRollLimit + 1);
  roll_app_log();
  auto old = app_log_path();
  old += ".old";
  EXPECT_EQ(std::filesystem::file_size(old), kAppLogRollLimit + 1);
  // The message is written after the rename, so it is found in the new log and not in the old one.
  std::string text = read_all(app_log_path());
  EXPECT_THAT(text, HasSubstr("[log] rolled 33554433 bytes to " + old.string() + "\n")) << text;
}

TEST(AppLog, FoldersFollowTheDataHome) {
  TempDir dir;
  ScopedEnv data("XDG_DATA_HOME", std::nullopt);
  ScopedEnv home("HOME", dir.path().string());
  EXPECT_EQ(gui_home_dir(), dir.path());
  EXPECT_EQ(app_cache_dir(), dir.path() / ".local" / "share" / "Quobel" / "Cache");
  // Hides the HOME set above; with neither variable left, the logs folder becomes relative and the
  // cache folder unknown.
  ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(gui_home_dir(), std::filesystem::path());
  EXPECT_EQ(app_cache_dir(), std::nullopt);
  EXPECT_EQ(gui_logs_dir(), std::filesystem::path("Quobel") / "Logs");
}

}  // namespace
}  // namespace tavrin::desktop
