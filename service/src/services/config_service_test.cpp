/*
 * Exercises loading, repairing, saving and caching of the app configuration against real files in
 * a scratch folder. The fixture points the service folders there and drops the cached
 * configuration, so a test starts from the disk and not from what an earlier test loaded. Tests
 * put text into the file, load it, often save or update it, and compare the returned record as
 * well as what is stored. Where a file is overwritten after a load without dropping the cache,
 * noticing the change is itself under test.
 */
#include "services/config_service.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/log_capture.h"
#include "models/app_config.h"
#include "testing/temp_dir.h"
#include "utils/files/service_folders.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::services {
namespace {
namespace fs = std::filesystem;

// The cache is shared by the whole process, while the folder belongs to one test. Whoever changes
// the folder must therefore also drop the cache, as use_dir and TearDown do, or a load could
// answer for the previous folder.
class ConfigServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = scratch_.path();
    fs::create_directories(root_);
    use_dir(root_ / "cfg");
  }
  // Ends the override before clearing the cache, so nothing loaded from the scratch folder is left
  // for the next test.
  void TearDown() override {
    folders_.reset();
    invalidate_app_config_cache();
  }
  void use_dir(const fs::path& dir) {
    // emplace would destroy the old override only after service_folders_under had been evaluated;
    // the reset ends it before that.
    folders_.reset();
    folders_.emplace(utils::service_folders_under(root_, dir));
    invalidate_app_config_cache();
  }
  // Asked again on each call, because the path follows the current override and, as
  // RenamedDotFolderIsFollowed shows, the folders found on disk. Needs a path to be available: the
  // optional or result is dereferenced unchecked.
  fs::path file() { return *app_config_file_path(); }
  // Overwrites the file in place, so it keeps its inode and the modification time may be the main
  // sign of a change. When the time comes out equal to the earlier one, it is moved one second
  // ahead.
  void write(const std::string& text) {
    // A new modification time even within one clock tick.
    auto before = fs::exists(file()) ? fs::last_write_time(file()) : fs::file_time_type{};
    // The temporary stream is closed at the end of this statement, so the text is on file before
    // the next line looks at its time.
    std::ofstream(file(), std::ios::trunc) << text;
    if (fs::last_write_time(file()) == before) fs::last_write_time(file(), before + std::chrono::seconds(1));
  }
  // Gives the bytes as stored, with no line break added or removed. A file that cannot be opened
  // reads as an empty string.
  std::string read() {
    std::ifstream in(file());
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  ::tavrin::testing::TempDir scratch_{"config-service"};
  fs::path root_;
  std::optional<utils::ScopedServiceFolders> folders_;
};

// A missing file is no error, and loading does not create it. The cached defaults must still give
// way once the file is there, so the third load follows the write without an invalidation.
TEST_F(ConfigServiceTest, MissingFileGivesCachedDefaultsUntilTheFileAppears) {
  auto first = load_app_config();
  ASSERT_TRUE(first) << first.error().to_string();
  EXPECT_FALSE(first->onboarding_complete);
  EXPECT_FALSE(fs::exists(file()));
  auto again = load_app_config();
  EXPECT_EQ(again->install_id, first->install_id);  // served from the cache

  write(
      R"({"onboarding_complete": true, "onboarding_step": 3, "selected_assets": [], "photos_permission_granted": false, "full_disk_access_granted": false})");
  auto edited = load_app_config();
  ASSERT_TRUE(edited) << edited.error().to_string();
  EXPECT_TRUE(edited->onboarding_complete);
  EXPECT_EQ(edited->onboarding_step, 3);
}

TEST_F(ConfigServiceTest, EditionDotFolderGivesTheVaultRoot) {
  // Only the scratch root exists at this point, so the directory check below shows that the dot
  // folder has been created by the time the load returns. The vault root is its parent.
  use_dir(root_ / "vault" / ".quobel");
  log::LogCapture capture;
  auto c = load_app_config();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->tavrin_path, (root_ / "vault").string());
  EXPECT_TRUE(fs::is_directory(root_ / "vault" / ".quobel"));
  EXPECT_TRUE(capture.contains("Config file not found; deriving vault root from TV_CONFIG_DIR: " +
                               (root_ / "vault").string()));
}

// Only ".quobel" exists while ".tavrin" is configured: the path must lead to the existing folder,
// and the configured one must not be created beside it.
TEST_F(ConfigServiceTest, RenamedDotFolderIsFollowed) {
  fs::create_directories(root_ / "vault" / ".quobel");
  for (std::string slashes : {"", "/", "//"}) {
    SCOPED_TRACE("trailing: " + slashes);
    // Joined as strings to keep the slashes. A std::filesystem path ending in a slash has an empty
    // filename, so a lookup that took the last component as it stands would miss the dot folder.
    use_dir((root_ / "vault" / ".tavrin").string() + slashes);
    EXPECT_EQ(file(), root_ / "vault" / ".quobel" / "config.json");
    EXPECT_FALSE(fs::exists(root_ / "vault" / ".tavrin"));
  }
}

// A linked config.json (dotfiles kept in a repository) stays a link, and its target is what a save
// rewrites; a link to nowhere is an error that changes nothing, not a first start.
TEST_F(ConfigServiceTest, LinkedConfigFileIsWrittenThroughAndADanglingOneRefused) {
  const std::string minimal =
      R"({"onboarding_complete": true, "onboarding_step": 2, "selected_assets": [], "photos_permission_granted": false, "full_disk_access_granted": false})";
  fs::create_directories(root_ / "dotfiles" / "quobel");
  const fs::path target = root_ / "dotfiles" / "quobel" / "config.json";
  std::ofstream(target) << minimal;
  // Relative, through a second link, as dotfile managers make them.
  fs::create_symlink("quobel/config.json", root_ / "dotfiles" / "current.json");
  // A relative link is resolved from the folder that holds it, not from the working directory.
  // This one leads from the config folder to dotfiles/current.json, and that one, from dotfiles,
  // to quobel/config.json, which is the target.
  fs::create_symlink("../dotfiles/current.json", file());

  auto c = load_app_config();
  ASSERT_TRUE(c) << c.error().to_string();
  EXPECT_EQ(c->onboarding_step, 2);
  c->onboarding_step = 5;
  ASSERT_TRUE(config_save_and_cache(*c));
  // Renaming a new file over the config path would replace the link with a plain file, so both
  // links are checked after the save.
  EXPECT_TRUE(fs::is_symlink(file()));
  EXPECT_TRUE(fs::is_symlink(root_ / "dotfiles" / "current.json"));
  // Without this the 5 could come from the copy the save had just cached and would prove nothing
  // about the disk.
  invalidate_app_config_cache();
  EXPECT_EQ(load_app_config()->onboarding_step, 5);
  std::ifstream in(target);
  std::stringstream written;
  written << in.rdbuf();
  EXPECT_THAT(written.str(), HasSubstr("\"onboarding_step\": 5")) << written.str();
  // Only the target's folder got the temporary file, and it is gone again.
  EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);

  // The target goes away (a branch switch in the dotfiles repository).
  fs::remove(target);
  // An ordinary existence check follows links and reports a dangling one as missing. Taken that
  // way, this load would return defaults as in the first test, and a later save could hide the
  // lost target.
  invalidate_app_config_cache();
  auto dangling = load_app_config();
  ASSERT_FALSE(dangling);
  EXPECT_EQ(dangling.error().outermost(), "Failed to read config file");
  EXPECT_THAT(dangling.error().to_string(), HasSubstr("is a symbolic link to"))
      << dangling.error().to_string();
  auto saved = save_app_config(models::app_config_default());
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().outermost(), "Failed to write config file");
  EXPECT_TRUE(fs::is_symlink(file()));
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(ConfigServiceTest, RepairsAreWrittenBackOnce) {
  // Each case is a fragment spliced into an otherwise complete file. With use_local_claude set,
  // "gpt-oss:120b-cloud" leads to ollama_cloud and "qwen3:4b" to ollama_local. With ollama_local
  // already named, the backend stays and the cloud model is emptied instead. A model of two spaces
  // is left alone, and so is the file.
  struct Case {
    const char* json;
    const char* expect_backend;
    const char* expect_model;
    bool rewritten;
  } cases[] = {
      {R"("use_local_claude": true, "claude_ollama_model": "gpt-oss:120b-cloud")", "ollama_cloud",
       "gpt-oss:120b-cloud", true},
      {R"("use_local_claude": true, "claude_ollama_model": "qwen3:4b")", "ollama_local", "qwen3:4b", true},
      {R"("claude_backend": "ollama_local", "claude_ollama_model": "gpt-oss:120b-cloud")", "ollama_local", "",
       true},
      {R"("claude_backend": "ollama_local", "claude_ollama_model": "  ")", "ollama_local", "  ", false},
  };
  for (const auto& c : cases) {
    std::string text =
        std::string(
            R"({"onboarding_complete": false, "onboarding_step": 0, "selected_assets": [], "photos_permission_granted": false, "full_disk_access_granted": false, )") +
        c.json + "}";
    write(text);
    invalidate_app_config_cache();
    auto cfg = load_app_config();
    ASSERT_TRUE(cfg) << cfg.error().to_string();
    EXPECT_EQ(codec::enum_word(cfg->claude_backend), c.expect_backend) << c.json;
    EXPECT_EQ(cfg->claude_ollama_model, c.expect_model) << c.json;
    EXPECT_FALSE(cfg->use_local_claude);
    // Compares whole texts, so in the last case even a mere change of layout would count as a
    // rewrite.
    EXPECT_EQ(read() != text, c.rewritten) << c.json;
  }
}

// This edition captions no photo in the background: switching captions on in the file while the
// service runs is refused when the file is next read, as a start refuses it, and written back.
TEST_F(ConfigServiceTest, PhotoCaptionsSwitchedOnInTheFileAreTurnedOff) {
  const std::string head =
      R"({"onboarding_complete": false, "onboarding_step": 0, "selected_assets": [], "photos_permission_granted": false, "full_disk_access_granted": false, )";
  write(head + R"("features": {"caption_photos": false, "transcribe_audio": true}})");
  invalidate_app_config_cache();
  // Puts the file with captions off into the cache, so the next write is a change under a running
  // service and not a first load.
  ASSERT_TRUE(load_app_config());
  // Capturing begins after the first load, so the message found below belongs to the second.
  log::LogCapture logs;
  write(head + R"("features": {"caption_photos": true, "transcribe_audio": true}})");
  auto cfg = load_app_config();
  ASSERT_TRUE(cfg) << cfg.error().to_string();
  ASSERT_TRUE(cfg->features);
  EXPECT_FALSE(cfg->features->caption_photos);
  EXPECT_TRUE(cfg->features->transcribe_audio);
  EXPECT_TRUE(logs.contains("local_ai_only_in_tv: caption_photos was on"));
  const auto stored = nlohmann::json::parse(read());
  EXPECT_EQ(stored["features"]["caption_photos"], false) << read();
  EXPECT_EQ(stored["features"]["transcribe_audio"], true) << read();
}

// Matching neither folds case nor trims: the name with ":latest" is replaced, while ":LATEST" or a
// leading space makes it a different name that comes back unchanged.
TEST_F(ConfigServiceTest, VisionModelRollbackMatchesExactly) {
  for (auto [given, expected] : {std::pair{"openbmb/minicpm-o4.5:latest", "openbmb/minicpm-v4.5"},
                                 std::pair{"openbmb/minicpm-o4.5:LATEST", "openbmb/minicpm-o4.5:LATEST"},
                                 std::pair{" openbmb/minicpm-o4.5", " openbmb/minicpm-o4.5"}}) {
    write(
        std::string(
            R"({"onboarding_complete": false, "onboarding_step": 0, "selected_assets": [], "photos_permission_granted": false, "full_disk_access_granted": false, "vlm_model": ")") +
        given + "\"}");
    invalidate_app_config_cache();
    EXPECT_EQ(load_app_config()->vlm_model, expected);
  }
}

TEST_F(ConfigServiceTest, BrokenFileFailsEvenWithAValidCopyCached) {
  write(
      R"({"onboarding_complete": true, "onboarding_step": 1, "selected_assets": [], "photos_permission_granted": false, "full_disk_access_granted": false})");
  ASSERT_TRUE(load_app_config());
  // The cache is deliberately still filled here. Returning the good copy would hide the broken
  // file, so the load has to report the parse error.
  write("{ not json");
  auto broken = load_app_config();
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().outermost(), "Failed to parse config file");
}

TEST_F(ConfigServiceTest, AFifoOrDeviceInTheFilesPlaceIsRefusedWithoutHanging) {
  fs::create_directories(file().parent_path());
  // Opening a FIFO for reading blocks while it has no writer, and /dev/zero never comes to an end.
  // A loader that just opened and read the path would hang on the one and never finish the other.
  ASSERT_EQ(::mkfifo((root_ / "pipe").c_str(), 0600), 0);
  for (const fs::path& target : {root_ / "pipe", fs::path("/dev/zero")}) {
    SCOPED_TRACE(target.string());
    // Removes the link and not what it points to. On a round where nothing is there, fs::remove
    // returns false without an error.
    fs::remove(file());
    fs::create_symlink(target, file());
    invalidate_app_config_cache();
    auto loaded = load_app_config();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().outermost(), "Failed to read config file");
    EXPECT_THAT(loaded.error().to_string(), HasSubstr("not a regular file")) << loaded.error().to_string();
  }
}

// Members the service does not know (the app's, a newer version's) outlive its saves, as they
// stand; a known member the save leaves out (a setting cleared) does not come back.
TEST_F(ConfigServiceTest, ASaveKeepsTheMembersItDoesNotKnow) {
  write(R"({"later_setting": {"a": [1, 2.5, null], "b": "\u00e9"}, "onboarding_complete": true,
           "onboarding_step": 2, "selected_assets": [], "photos_permission_granted": false,
           "full_disk_access_granted": false, "locale": "sv|FI", "app_window": 3})");
  invalidate_app_config_cache();
  auto changed = update_app_config([](models::AppConfig& c) {
    c.onboarding_step = 5;
    c.locale.reset();
  });
  ASSERT_TRUE(changed) << changed.error().to_string();
  // The ordered type keeps members as they stand in the file; plain json would sort them by key,
  // and the position checks below would say nothing. later_setting came first in the input and
  // must now be second to last.
  const auto saved = nlohmann::ordered_json::parse(read());
  EXPECT_EQ(saved["onboarding_step"], 5);
  EXPECT_FALSE(saved.contains("locale"));
  EXPECT_EQ(saved["later_setting"], nlohmann::ordered_json::parse(R"({"a":[1,2.5,null],"b":"\u00e9"})"));
  EXPECT_EQ(saved["app_window"], 3);
  // After every member of the record, in the order the file had them.
  EXPECT_EQ(std::prev(saved.end(), 2).key(), "later_setting");
  EXPECT_EQ(std::prev(saved.end(), 1).key(), "app_window");
  EXPECT_EQ(read().back(), '}');
  // A file of only known members is written exactly as the record's text.
  write(R"({"onboarding_complete": true, "onboarding_step": 1, "selected_assets": [],
           "photos_permission_granted": false, "full_disk_access_granted": false})");
  invalidate_app_config_cache();
  ASSERT_TRUE(update_app_config([](models::AppConfig& c) { c.onboarding_step = 9; }));
  // With no unknown members there is nothing to append, so the file must equal the text of the
  // record byte for byte.
  EXPECT_EQ(read(), models::app_config_to_json_text(*load_app_config()));
}

TEST_F(ConfigServiceTest, SavedFileIsPrivateAndServedFromTheCache) {
  auto c = load_app_config();
  c->onboarding_step = 7;
  ASSERT_TRUE(config_save_and_cache(*c));
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  // The mask leaves only the permission bits: 0600 lets the owner alone read and write. The folder
  // needs 0700, since entering a directory takes the execute bit.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(read().back(), '}');  // no final line break
  EXPECT_EQ(load_app_config()->onboarding_step, 7);
}

// An editor that writes a new file and renames it over ours within the tick of our own save
// leaves the same modification time behind; its change must still be read.
TEST_F(ConfigServiceTest, AFileRenamedInWithTheSameModificationTimeIsRead) {
  auto c = load_app_config();
  c->onboarding_step = 1;
  ASSERT_TRUE(config_save_and_cache(*c));
  struct stat saved {};
  ASSERT_EQ(::stat(file().c_str(), &saved), 0);

  const fs::path next = file().string() + ".new";
  std::ofstream(next)
      << R"({"onboarding_complete": true, "onboarding_step": 4, "selected_assets": [], "photos_permission_granted": false, "full_disk_access_granted": false})";
  // Copies seconds and nanoseconds, so the two modification times are equal to the last digit and
  // cannot give the change away.
  const timespec times[2] = {saved.st_atim, saved.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, next.c_str(), times, 0), 0);
  // A rename keeps the moved file's own inode and modification time. The load can tell the files
  // apart by identity or size, but not by time.
  fs::rename(next, file());

  auto edited = load_app_config();
  ASSERT_TRUE(edited) << edited.error().to_string();
  EXPECT_EQ(edited->onboarding_step, 4);
  EXPECT_TRUE(edited->onboarding_complete);
}

TEST_F(ConfigServiceTest, UnknownKeysOutliveTheNextSave) {
  write(
      R"({"onboarding_complete": false, "onboarding_step": 0, "selected_assets": [], "photos_permission_granted": false, "full_disk_access_granted": false, "mystery": {"a": [1]}})");
  // No load comes before this, so the update itself has to pick up the unknown member from disk.
  ASSERT_TRUE(update_app_config([](models::AppConfig& c) { c.onboarding_step = 2; }));
  EXPECT_THAT(read(), HasSubstr("\"mystery\": {"));
}

TEST_F(ConfigServiceTest, ConcurrentLoadsNeverSeeATornFileAndWritersKeepEveryChange) {
  // Puts a file in place first, so the readers meet real content and not only defaults.
  ASSERT_TRUE(config_save_and_cache(*load_app_config()));
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 8; ++i) {
    readers.emplace_back([&] {
      while (!stop) {
        if (!load_app_config()) ++failures;
      }
    });
  }
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w) {
    // A failed ASSERT_TRUE returns from this lambda only: that writer stops, the test is marked
    // failed, and the joins below still run.
    writers.emplace_back([&] {
      for (int k = 0; k < 25; ++k)
        ASSERT_TRUE(update_app_config([](models::AppConfig& c) { ++c.onboarding_step; }));
    });
  }
  // The writers finish before stop is set, so the readers keep loading through all the writes. The
  // readers are joined before failures is read.
  for (auto& t : writers) t.join();
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(failures.load(), 0);
  invalidate_app_config_cache();
  // Four writers adding 1 twenty-five times give 100. An update that loaded before another one
  // saved would lose a step and end lower. The cache was dropped, so the number comes from the
  // file.
  EXPECT_EQ(load_app_config()->onboarding_step, 100);
}

// The last path component decides, with exact case. "/v/.quobel/" and "/" have an empty one and
// are refused, although a configured folder may carry trailing slashes.
TEST(EditionDotFolderTest, RecognisesTheSevenNames) {
  EXPECT_TRUE(is_edition_dot_folder("/v/.quobel"));
  EXPECT_TRUE(is_edition_dot_folder(".nestora"));
  EXPECT_FALSE(is_edition_dot_folder("/v/.Quobel"));
  EXPECT_FALSE(is_edition_dot_folder("/v/.quobel/"));
  EXPECT_FALSE(is_edition_dot_folder("/"));
}

}  // namespace
}  // namespace tavrin::services
