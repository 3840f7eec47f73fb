/*
 * These tests run the progress functions directly on literal replies and on a real scratch folder,
 * then go through the command layer to see the text a page would receive. The download test builds
 * its folder up in stages, so the order of its checks matters: absent, empty, then filled.
 */
#include "desktop/engine/engine_progress.h"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "desktop/command_test_support.h"
#include "desktop/engine/engine_test_vault.h"

namespace tavrin::desktop {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
// A default-constructed locale, under which the expected texts below are the English ones.
const decisions::UiLocale kProgressLocale;

TEST(BrowserProgress, TheStageInThisSystemsWordsAndEveryOtherMemberKept) {
  struct Case {
    const char* label;
    const char* reply;
    const char* want;
  };
  // Each row pairs a reply with the exact text wanted back. The rows cover both wording paths, the
  // fallback from an unknown key, and replies with nothing to reword.
  const Case cases[] = {
      {"the service's own words", R"({"running":true,"stage":"Waiting for you on this Mac","session":"s1"})",
       R"({"running":true,"stage":"Waiting for you on this PC","session":"s1"})"},
      {"another user's browser", R"({"stage":"Chrome belongs to another macOS user","running":false})",
       R"({"stage":"Chrome belongs to another Linux user","running":false})"},
      {"a known key, filled from its arguments",
       R"({"stage":"x","stage_key":"verify_browser_install_stalled","args":{"what":"Chrome"},"last_line":"l"})",
       R"({"stage":"The Chrome download has stopped moving — nothing new for three minutes. Check the internet connection, then try again.","stage_key":"verify_browser_install_stalled","args":{"what":"Chrome"},"last_line":"l"})"},
      {"an unknown key keeps the service's stage", R"({"stage_key":"no_such_key","stage":"on this Mac"})",
       R"({"stage_key":"no_such_key","stage":"on this PC"})"},
      {"no stage at all", R"({"running":false})", R"({"running":false})"},
      {"a stage that is no text", R"({"stage":3})", R"({"stage":3})"},
      {"not an object", "[1]", "[1]"},
  };
  for (const Case& c : cases) {
    auto got = browser_progress_for_screen(c.reply, kProgressLocale);
    ASSERT_TRUE(got) << c.label << ": " << got.error().to_string();
    // Comparing dumped text also checks the order of the members, which comparing parsed values
    // might hide.
    EXPECT_EQ(got->dump(), c.want) << c.label;
  }
  // Cut-off JSON must fail, whereas valid JSON of an unexpected shape passes through, as the rows
  // above show.
  EXPECT_FALSE(browser_progress_for_screen("{\"stage\":", kProgressLocale));
}

TEST(BrowserProgress, AServiceThatCannotBeReachedIsTheCommandsError) {
  testing::EngineTestVault v;
  const auto answer = testing::call_app_command("verify_browser_progress", R"({"locale":"en"})");
  // The failure has to arrive as an error with some text; the wording itself is left open.
  EXPECT_FALSE(answer.ok);
  EXPECT_FALSE(answer.text.empty());
}

TEST(EngineDownloadBytes, TheLargestFileDirectlyInTheFolder) {
  testing::EngineTestVault v;
  // Claude Code's installer downloads below its home, the app's programs folder.
  const fs::path downloads = v.scratch.path() / "data/Quobel/engines/programs/.claude/downloads";
  // The folder does not exist yet, and that gives the same answer as the empty folder below: no
  // size, or null from the command.
  EXPECT_EQ(largest_download_bytes(downloads), std::nullopt);
  EXPECT_EQ(testing::call_app_command("engine_download_bytes"), (testing::Answer{true, "null"}));
  fs::create_directories(downloads);
  EXPECT_EQ(largest_download_bytes(downloads), std::nullopt);

  std::ofstream(downloads / "small") << "0123456789";
  // Resizing an empty file gives it a length of 3 MiB without writing the content.
  std::ofstream(downloads / "installer.part").close();
  fs::resize_file(downloads / "installer.part", 3 * 1024 * 1024);
  // The decoys are larger than the right answer, 9 MiB in the sub-folder and 8 MiB behind the
  // link, so counting either by mistake would change the result.
  fs::create_directories(downloads / "folder");
  std::ofstream(downloads / "folder" / "inside").close();
  fs::resize_file(downloads / "folder" / "inside", 9 * 1024 * 1024);
  // A link to a larger file elsewhere, and a FIFO, count for nothing and are never opened.
  std::ofstream(v.scratch.path() / "elsewhere").close();
  fs::resize_file(v.scratch.path() / "elsewhere", 8 * 1024 * 1024);
  fs::create_symlink(v.scratch.path() / "elsewhere", downloads / "link");
  // Opening a FIFO for reading normally blocks until a writer comes, so code that opened it could
  // hang the test.
  ASSERT_EQ(::mkfifo((downloads / "pipe").c_str(), 0600), 0);

  // 3 * 1024 * 1024 is 3145728, the number the command prints below; the 10-byte file loses to it.
  EXPECT_EQ(largest_download_bytes(downloads), 3u * 1024 * 1024);
  EXPECT_EQ(testing::call_app_command("engine_download_bytes"), (testing::Answer{true, "3145728"}));
}

}  // namespace
}  // namespace tavrin::desktop
