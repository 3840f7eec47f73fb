#include "daemon/bridges/obsidian.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

#include "testing/temp_dir.h"

namespace tavrin::daemon {
namespace {

namespace fs = std::filesystem;

class ObsidianStatus : public ::testing::Test {
 protected:
  void SetUp() override {
    notes_ = scratch_.path();
    fs::create_directories(notes_);
  }
  void put(const std::string& name, const std::string& text) {
    fs::create_directories(obsidian_plugin_dir(notes_));
    std::ofstream(obsidian_plugin_dir(notes_) / name) << text;
  }
  std::string dir() const { return (notes_ / ".obsidian/plugins/tavrin-ai").string(); }

  ::tavrin::testing::TempDir scratch_{"obsidian"};
  fs::path notes_;
};

TEST_F(ObsidianStatus, NotInstalledStillNamesTheFolder) {
  EXPECT_EQ(obsidian_status_reply(notes_, std::nullopt).dump(),
            R"({"installed":false,"plugin_dir":")" + dir() +
                R"(","bundled_version":null,"installed_version":null})");
}

TEST_F(ObsidianStatus, ManifestWithoutMainIsNotInstalled) {
  put("manifest.json", R"({"version": "0.9.0"})");
  const auto reply = obsidian_status_reply(notes_, "1.0.0");
  EXPECT_EQ(reply["installed"], false);
  EXPECT_TRUE(reply["installed_version"].is_null());
  EXPECT_EQ(reply["bundled_version"], "1.0.0");
}

TEST_F(ObsidianStatus, InstalledVersionFromTheManifest) {
  put("main.js", "//");
  const std::pair<std::string, nlohmann::ordered_json> cases[] = {
      {R"({"version": "0.9.0", "id": "tavrin-ai"})", "0.9.0"},
      {R"({"version": 9})", nullptr},
      {"not json", nullptr},
      {"[]", nullptr},
  };
  for (const auto& [manifest, version] : cases) {
    SCOPED_TRACE(manifest);
    put("manifest.json", manifest);
    const auto reply = obsidian_status_reply(notes_, std::nullopt);
    EXPECT_EQ(reply["installed"], true);
    EXPECT_EQ(reply["installed_version"], version);
  }
}

// A manifest that is no regular file, or too big to be one, answers no version without waiting.
TEST_F(ObsidianStatus, ManifestNotReadAsAFileGivesNoVersion) {
  put("main.js", "//");
  const fs::path manifest = obsidian_plugin_dir(notes_) / "manifest.json";
  ASSERT_EQ(::mkfifo(manifest.c_str(), 0600), 0);
  EXPECT_TRUE(obsidian_status_reply(notes_, std::nullopt)["installed_version"].is_null());
  fs::remove(manifest);
  put("manifest.json", R"({"version": "0.9.0", "pad": ")" + std::string(100 * 1024, 'x') + "\"}");
  EXPECT_TRUE(obsidian_status_reply(notes_, std::nullopt)["installed_version"].is_null());
}

TEST(ObsidianInstallReply, Outcomes) {
  const PluginInstallOutcome fresh{"/n/.obsidian/plugins/tavrin-ai", true, false, 0};
  EXPECT_EQ(obsidian_install_reply(fresh, "1.2.0").dump(),
            R"({"ok":true,"message":"Installed v1.2.0 → /n/.obsidian/plugins/tavrin-ai",)"
            R"("plugin_dir":"/n/.obsidian/plugins/tavrin-ai","freshly_installed":true,)"
            R"("preserved_user_settings":false,"bundled_version":"1.2.0"})");

  const PluginInstallOutcome update{"/n/p", false, true, 0};
  const auto updated = obsidian_install_reply(update, std::nullopt);
  EXPECT_EQ(updated["message"], "Updated → /n/p (preserved existing settings)");
  EXPECT_FALSE(updated.contains("bundled_version"));

  Error error("disk full");
  error.context("no main.js");
  Result<PluginInstallOutcome> failed = fail(error);
  EXPECT_EQ(obsidian_install_reply(failed, "1.2.0").dump(),
            R"({"ok":false,"message":"Install failed: no main.js","bundled_version":"1.2.0",)"
            R"("error":"no main.js"})");
}

}  // namespace
}  // namespace tavrin::daemon
