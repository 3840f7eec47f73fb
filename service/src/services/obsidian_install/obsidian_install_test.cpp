/*
 * Runs the installer against temporary notes folders and compares the resulting files, result
 * fields and error texts with exact values. Between them the cases cover a fresh folder, an update
 * over existing files, plug-in lists that cannot be used and a notes folder that is missing. The
 * expected file contents come from the same built-in texts the installer writes, so a new plug-in
 * build needs no change to those comparisons.
 */
#include "services/obsidian_install/obsidian_install.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/log_capture.h"
#include "services/obsidian_install/plugin_files.h"
#include "testing/files.h"
#include "testing/temp_dir.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;
using tavrin::testing::read_file;
using tavrin::testing::write_file;

TEST(ObsidianInstall, AFirstInstallWritesTheThreeFilesAndEnablesThePlugin) {
  tavrin::testing::TempDir notes;
  // Has to exist before the install runs, since the log line is checked at the end.
  log::LogCapture capture;
  auto installed = install_obsidian_plugin(notes.path());
  ASSERT_TRUE(installed) << installed.error().to_string();
  const fs::path dir = notes / ".obsidian/plugins/tavrin-ai";
  EXPECT_EQ(installed->plugin_dir, dir);
  EXPECT_TRUE(installed->freshly_installed);
  EXPECT_FALSE(installed->preserved_user_settings);
  EXPECT_EQ(installed->bytes_written, obsidian_plugin_manifest().size() + obsidian_plugin_main_js().size() +
                                          obsidian_plugin_styles().size());
  EXPECT_EQ(read_file(dir / "manifest.json"), obsidian_plugin_manifest());
  // The build fills in the product site; no template marker may reach the editor.
  const std::string manifest = read_file(dir / "manifest.json");
  EXPECT_THAT(manifest, Not(HasSubstr("@"))) << manifest;
  EXPECT_THAT(manifest, HasSubstr("\"authorUrl\": \"https://")) << manifest;
  EXPECT_EQ(read_file(dir / "main.js"), obsidian_plugin_main_js());
  EXPECT_EQ(read_file(dir / "styles.css"), obsidian_plugin_styles());
  // The installer never makes up a settings file; it only writes back one that it found.
  EXPECT_FALSE(fs::exists(dir / "data.json"));
  // The exact text of a one-element list with an indent of two and no final line break.
  EXPECT_EQ(read_file(notes / ".obsidian/community-plugins.json"), "[\n  \"tavrin-ai\"\n]");
  EXPECT_TRUE(obsidian_plugin_installed(notes.path()));
  EXPECT_TRUE(capture.contains("obsidian plugin installed plugin_dir=" + dir.string() +
                               " freshly_installed=true preserved_user_settings=false bytes_written="));
}

TEST(ObsidianInstall, AnUpdateKeepsTheSettingsAndTheListsOrder) {
  tavrin::testing::TempDir notes;
  const fs::path dir = notes / ".obsidian/plugins/tavrin-ai";
  // The final line break would be lost if the settings were parsed and written out again instead
  // of being kept as bytes.
  const std::string settings = "{\"timeTracking\":{\"logsFolder\":\"logs\"}}\n";
  // Creating this file also creates the plug-in folder, which is why the install below is not
  // reported as fresh.
  write_file(dir / "main.js", "old program");
  write_file(dir / "data.json", settings);
  // The compact spacing is deliberate input: a rewritten list would come out indented, so equality
  // at the end shows that the file was not written. The id in the middle also shows that its place
  // is kept.
  write_file(notes / ".obsidian/community-plugins.json", "[\"calendar\",\"tavrin-ai\",\"dataview\"]");
  auto installed = install_obsidian_plugin(notes.path());
  ASSERT_TRUE(installed) << installed.error().to_string();
  EXPECT_FALSE(installed->freshly_installed);
  EXPECT_TRUE(installed->preserved_user_settings);
  EXPECT_EQ(read_file(dir / "data.json"), settings);
  EXPECT_EQ(read_file(dir / "main.js"), obsidian_plugin_main_js());
  // Already enabled: the list is not rewritten.
  EXPECT_EQ(read_file(notes / ".obsidian/community-plugins.json"),
            "[\"calendar\",\"tavrin-ai\",\"dataview\"]");
}

TEST(ObsidianInstall, AListThatIsNotAnArrayOfIdsIsLeftAsItWas) {
  // Covers a wrong top-level type, an array with one element that is not text, and text that does
  // not parse. All of them must give the same error.
  for (const char* broken : {"{\"a\": 1}", "[\"calendar\", 3]", "not json", ""}) {
    SCOPED_TRACE(broken);
    tavrin::testing::TempDir notes;
    const fs::path list = notes / ".obsidian/community-plugins.json";
    write_file(list, broken);
    auto installed = install_obsidian_plugin(notes.path());
    ASSERT_FALSE(installed);
    // Contexts are put in front as the error travels up, so the outer step comes first and the
    // cause with the path last.
    EXPECT_EQ(installed.error().to_string(),
              "update community-plugins.json: not a JSON array of plugin ids: " + list.string());
    EXPECT_EQ(read_file(list), broken);
    EXPECT_TRUE(obsidian_plugin_installed(notes.path()));  // the files are in place
  }
}

TEST(ObsidianInstall, AMissingNotesFolderWritesNothing) {
  tavrin::testing::TempDir root;
  auto installed = install_obsidian_plugin(root / "Notes");
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().to_string(),
            "Notes folder does not exist at " + (root / "Notes").string() +
                ". Set up the data folder first (Settings \u2192 Migrations).");
  // The missing folder must not be created as a side effect of making the plug-in folder below it.
  EXPECT_FALSE(fs::exists(root / "Notes"));
}

TEST(ObsidianInstall, InstalledNeedsTheManifestAndTheProgram) {
  tavrin::testing::TempDir notes;
  // Content is not looked at: a manifest without a version is enough, as long as both files exist.
  write_file(notes / ".obsidian/plugins/tavrin-ai/manifest.json", "{}");
  EXPECT_FALSE(obsidian_plugin_installed(notes.path()));
  write_file(notes / ".obsidian/plugins/tavrin-ai/main.js", "");
  EXPECT_TRUE(obsidian_plugin_installed(notes.path()));
  // The manifest on disk here has no version, so this value can only come from the built-in one.
  EXPECT_EQ(current_plugin_version(), "0.1.0");
}

}  // namespace
}  // namespace tavrin::services
