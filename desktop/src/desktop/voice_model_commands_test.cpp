/*
 * Checks the two voice model commands, partly by calling the functions directly and partly through
 * the application's own command table. Environment variables point the code at a temporary folder,
 * and large models are imitated by files that have a size but almost no content on disk. The
 * prefetch test stops at a missing or dead service, so nothing is downloaded.
 */
#include "desktop/voice_model_commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include "desktop/app_paths.h"
#include "desktop/command_table.h"
#include "desktop/test_support.h"

namespace tavrin::desktop {
namespace {

namespace fs = std::filesystem;
using testing::Answer;
using testing::ScopedEnv;
using testing::TempDir;

// The reply may come from another thread, so a promise carries it back and get() waits for it.
// That wait also keeps `answer` alive while the callback still refers to it. An unknown command
// returns at once, as waiting for a reply could block for ever.
Answer call_voice_model(const std::string& name) {
  testing::RecordingShell shell;
  std::promise<Answer> answer;
  auto got = answer.get_future();
  Invocation inv{name, "{}", false, Reply([&answer](bool ok, std::string text) {
                   answer.set_value({ok, text});
                 })};
  if (!dispatch_command(app_command_table(), shell, std::move(inv))) return {false, "not found"};
  return got.get();
}

// ftruncate sets the length without writing data, so on file systems with sparse files 1.6 GB
// costs next to nothing. The function returns void because the ASSERT macros need that; a failed
// one leaves this helper but not the calling test.
void sparse_file(const fs::path& path, off_t size) {
  fs::create_directories(path.parent_path());
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
}

TEST(VoiceModelRemove, RemovesBothFoldersAndSaysHowMuchWasFreed) {
  TempDir dir;
  ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
  const auto folders = voice_model_folders();
  ASSERT_TRUE(folders);
  ASSERT_EQ(*folders, (std::vector<fs::path>{dir / "data" / "Halvetic" / "models",
                                             dir / "data" / "Tavrin" / "models"}));

  // Missing folders, then empty ones, then a model only in a subfolder: nothing to remove, nothing touched.
  EXPECT_EQ(remove_voice_models(folders), "There was nothing to remove.");
  fs::create_directories((*folders)[0]);
  fs::create_directories((*folders)[1]);
  EXPECT_EQ(remove_voice_models(folders), "There was nothing to remove.");
  sparse_file((*folders)[1] / "old" / "ggml-base.bin", 142'000'000);
  // The size counts files directly in a model folder, so a model one level down adds nothing and
  // the removal ends early.
  EXPECT_EQ(remove_voice_models(folders), "There was nothing to remove.");
  EXPECT_TRUE(fs::exists((*folders)[1] / "old" / "ggml-base.bin"));

  sparse_file((*folders)[0] / "ggml-large-v3-turbo.bin", 1'624'000'000);
  // Only the 1,624,000,000 bytes count, which gives 1.6; with the 142,000,000 in the subfolder it
  // would read 1.8. The subfolder still goes with its parent. The inner quotes are there because
  // the command returns a JSON string.
  EXPECT_EQ(call_voice_model("voice_model_remove"),
            (Answer{true, R"("Removed 1.6 GB. The next time you hold the mic it will download again.")"}));
  EXPECT_FALSE(fs::exists((*folders)[0]));
  EXPECT_FALSE(fs::exists((*folders)[1]));
  // A link in a folder's place goes, what it points at stays.
  fs::create_directories(dir / "elsewhere");
  sparse_file(dir / "elsewhere" / "keep.bin", 10);
  fs::create_directories((*folders)[0]);
  sparse_file((*folders)[0] / "ggml-base.bin", 100'000'000);
  fs::create_directory_symlink(dir / "elsewhere", (*folders)[1]);
  EXPECT_EQ(remove_voice_models(folders),
            "Removed 0.1 GB. The next time you hold the mic it will download again.");
  EXPECT_TRUE(fs::exists(dir / "elsewhere" / "keep.bin"));
}

TEST(VoiceModelRemove, WithoutADataFolderOrWithAFailure) {
  TempDir dir;
  {
    ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    ScopedEnv home("HOME", std::nullopt);
    EXPECT_EQ(voice_model_folders(), std::nullopt);
    EXPECT_EQ(call_voice_model("voice_model_remove"),
              (Answer{true, R"("Could not find where the model is kept.")"}));
    // A relative data folder is no substitute for a missing home.
    ScopedEnv relative("XDG_DATA_HOME", "data");
    EXPECT_EQ(voice_model_folders(), std::nullopt);
  }
  {
    ScopedEnv data("XDG_DATA_HOME", "relative/data");
    ScopedEnv home("HOME", (dir / "home").string());
    EXPECT_EQ(voice_model_folders()->front(), dir / "home" / ".local" / "share" / "Halvetic" / "models");
  }
}

TEST(VoiceModelRemove, AFolderThatWillNotGoIsNamedWithTheSystemsReason) {
  // Root is not held back by the permission bits, so the expected failure would not occur.
  if (::geteuid() == 0) GTEST_SKIP() << "root removes files from a read-only folder";
  TempDir dir;
  const fs::path models = dir / "data" / "Halvetic" / "models";
  sparse_file(models / "ggml-base.bin", 1000);
  // Without write permission the folder's entries cannot be deleted. Read and search stay on, so
  // the 1000 bytes are still counted and the code gets as far as the removal.
  fs::permissions(models, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(remove_voice_models(std::vector<fs::path>{models}), "Could not remove it: Permission denied");
  // Gives write permission back so the temporary folder can be cleared.
  fs::permissions(models, fs::perms::owner_all);
}

TEST(VoiceModelPrefetch, NeedsTheServicesPortFile) {
  TempDir dir;
  ScopedEnv home("HOME", (dir / "home").string());
  ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
  // The start-up vault is process-wide state that decides which cache folder is searched for the
  // port file, so it is reset first.
  set_startup_vault(std::nullopt);
  EXPECT_EQ(call_voice_model("voice_model_prefetch"), (Answer{false, "no daemon port file"}));
  // A stale port file: the connection's fate in words, the address left to the log.
  const fs::path port_file = *gui_vault_cache_dir(current_vault_dir()) / "daemon.port";
  fs::create_directories(port_file.parent_path());
  // Nothing is expected to listen on port 1, so the connection fails although the file is
  // readable.
  std::ofstream(port_file) << "1\n";
  const Answer stale = call_voice_model("voice_model_prefetch");
  EXPECT_FALSE(stale.ok);
  EXPECT_EQ(stale.text, "the service is not answering");
}

}  // namespace
}  // namespace tavrin::desktop
