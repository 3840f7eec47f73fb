/*
 * Takes the browser check's progress state through one run and compares what the getter and its
 * JSON form give at several points, then tries two text helpers on their edge cases. The state
 * belongs to the process, so the first test resets it before relying on an empty record. Later
 * setter calls build on what earlier ones left, so their order matters.
 */
#include "daemon/verify/browser_progress.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "daemon/verify/verify_texts.h"
#include "testing/files.h"
#include "testing/temp_dir.h"

namespace tavrin::daemon::verify {
namespace {

TEST(BrowserVerifyProgressState, ARunFromStartToEnd) {
  // Before any check only the two plain members are written. Checks tried earlier in this
  // process left their session, as a check's end keeps it.
  reset_browser_verify_progress();
  EXPECT_EQ(browser_verify_progress_json(), R"({"stage":"","running":false})");

  set_browser_verify_stage("verify_stage_looking", "Looking at what this PC has…", std::nullopt, true);
  // The arguments become a member of their own next to the finished text, and `running` stays true
  // although this call does not pass it.
  set_browser_verify_stage_args("verify_stage_node_downloading",
                                "Downloading Node.js for the browser helper — 3 MB so far…",
                                verify_args({{"mb", "3"}}));
  EXPECT_EQ(
      browser_verify_progress_json(),
      R"({"stage":"Downloading Node.js for the browser helper — 3 MB so far…","stage_key":"verify_stage_node_downloading",)"
      R"("running":true,"args":{"mb":"3"}})");

  set_browser_verify_stage("verify_stage_driving", "It's driving the browser now — you can watch it.",
                           "qbl-verify", true);
  set_browser_verify_last_line("⏺ Opening the page");
  set_browser_verify_stage("verify_stage_starting", "Starting…", std::nullopt, true);  // the session stays
  EXPECT_EQ(browser_verify_progress().session, "qbl-verify");
  EXPECT_EQ(browser_verify_progress().last_line, "⏺ Opening the page");
  EXPECT_EQ(browser_verify_progress().args, std::nullopt);

  // With no key and no new session, the key, last line and arguments drop out while the earlier
  // session is kept.
  set_browser_verify_stage(std::nullopt, "", std::nullopt, false);
  EXPECT_EQ(browser_verify_progress_json(), R"({"stage":"","session":"qbl-verify","running":false})");
}

TEST(VerifyTexts, ShortAssetLabel) {
  struct Case {
    const char* id;
    const char* label;
  } cases[] = {
      {"ABCDE12345/L0/001", "ABCDE123"}, {"abcde", "abcde"},         {"", ""},
      {"ab/cdefghijkl", "ab"},           {"éééééééééé", "éééééééé"},
  };
  // At most eight characters are kept, fewer if a slash comes first. Characters count and not
  // bytes, so ten two-byte letters give eight.
  for (const auto& c : cases) EXPECT_EQ(short_asset_label(c.id), c.label) << c.id;
}

TEST(VerifyTexts, PathOpensForReadingNeverWaitsOnAFifo) {
  testing::TempDir dir("verify-texts");
  const auto file = dir / "file";
  testing::write_file(file, "x");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_TRUE(path_opens_for_reading(file));
  EXPECT_TRUE(path_opens_for_reading(dir / "fifo"));  // no writer: answered at once
  EXPECT_FALSE(path_opens_for_reading(dir / "missing"));
  ::chmod(file.c_str(), 0);
  // Root may read a file whatever its mode, so only another account can see this refusal.
  if (::geteuid() != 0) {
    EXPECT_FALSE(path_opens_for_reading(file));
  }
}

}  // namespace
}  // namespace tavrin::daemon::verify
