/*
 * Runs the start-up migrations against a real configuration file and a small registry in a scratch
 * environment, then compares the files, the console text and the captured log lines. The cases
 * cover a first and a second run, a configuration without its back-end key, a port that needs no
 * rewriting, and a file that cannot be parsed. One test stops the photo-link pass in a forked
 * child and checks that the notes it leaves behind are whole.
 */
#include "daemon/startup/startup_migrations.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "base/log_capture.h"
#include "daemon/startup/startup_test_env.h"
#include "services/legacy/photo_url_migration.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::daemon {
namespace {
namespace fs = std::filesystem;
using ::tavrin::testing::read_file;
using ::tavrin::testing::write_file;
using test_support::Console;
using test_support::StartupEnv;

class StartupMigrationsTest : public ::testing::Test {
 protected:
  fs::path registry() const { return env_.root() / "vault/Registry"; }
  models::AppConfig base() const {
    auto c = models::app_config_default();
    c.tavrin_path = (env_.root() / "vault").string();
    return c;
  }
  // The memory is fixed at 24 GiB so that the seeded model does not depend on the machine running
  // the test.
  void run(std::uint16_t port = 40000) { run_startup_migrations(registry(), port, 24, console_.writer()); }

  StartupEnv env_;
  Console console_;
};

TEST_F(StartupMigrationsTest, EachRunsOnceAndRecordsItsName) {
  auto config = base();
  // These settings give the later steps something to undo: the CPU flag for the GPU step, the
  // local back end and photo captions for the local-AI correction.
  config.cpu_only_transcription = true;
  config.claude_backend = models::ClaudeBackend::ollama_local;
  config.features = models::AppFeatures{};
  config.features->caption_photos = true;
  env_.write_config(config);
  const fs::path note = registry() / "me/photos/2024/a.md";
  write_file(note, "![a](http://localhost:21435/photo/a) ![b](http://127.0.0.1:21435/photo/b)\n");
  write_file(registry() / "me/photos/2024/b.md", "no links\n");
  write_file(registry() / "me/photos/2024/c.txt", "http://localhost:21435/x\n");

  log::LogCapture logs;
  run();
  EXPECT_EQ(read_file(note), "![a](http://127.0.0.1:40000/photo/a) ![b](http://127.0.0.1:40000/photo/b)\n");
  EXPECT_EQ(read_file(registry() / "me/photos/2024/c.txt"), "http://localhost:21435/x\n");
  // Two files are scanned, not three, because `c.txt` is not a `.md` file. The second pass
  // rewrites none, since the first left no old link behind.
  EXPECT_EQ(console_.text(),
            "Registry migration [photo_url_v1]: rewriting :21435 → :40000 photo URLs…\n"
            "Registry migration [photo_url_v1]: scanned 2 .md files, rewrote 1\n"
            "Registry migration [photo_url_v2]: rewriting :21435 → :40000 photo URLs…\n"
            "Registry migration [photo_url_v2]: scanned 2 .md files, rewrote 0\n");

  const auto after = env_.read_config();
  // Four ids for five steps: the local-AI correction records none.
  EXPECT_EQ(after.completed_migrations,
            (std::vector<std::string>{"photo_url_v1", "photo_url_v2", "v0.11_vlm_backend_reseed",
                                      "v0.2.0_windows_gpu_transcription"}));
  EXPECT_FALSE(after.cpu_only_transcription);
  EXPECT_EQ(after.claude_backend, models::ClaudeBackend::anthropic);
  EXPECT_FALSE(after.features->caption_photos);
  EXPECT_TRUE(logs.contains("vlm_backend_reseed: config already consistent"));
  EXPECT_TRUE(logs.contains("windows_gpu_transcription: clearing the stored cpu_only_transcription"));
  EXPECT_TRUE(logs.contains("local_ai_only_in_tv: claude_backend OllamaLocal needs Ollama/SwiftLM"));
  EXPECT_TRUE(logs.contains("local_ai_only_in_tv: caption_photos was on"));

  // A second start finds every step done: nothing printed, the file not rewritten.
  const std::string text = env_.config_text();
  const auto stamp = fs::last_write_time(env_.config_file());
  // Putting an old link back shows that the recorded ids stop the second run, not a lack of links
  // to rewrite. The new port 40001 would give away any pass that ran.
  write_file(note, "http://localhost:21435/photo/a\n");
  run(40001);
  EXPECT_THAT(console_.text(), Not(HasSubstr("40001")));
  EXPECT_EQ(read_file(note), "http://localhost:21435/photo/a\n");
  EXPECT_EQ(env_.config_text(), text);
  EXPECT_EQ(fs::last_write_time(env_.config_file()), stamp);
}

TEST_F(StartupMigrationsTest, UnwrittenVisionKeysAreSeededFromTheTable) {
  auto config = base();
  config.vlm_backend = models::VlmBackend::swiftlm;
  config.vlm_model = "openbmb/minicpm-v4.5";
  // A configuration from before the key existed; its photo-link passes ran long ago (a pass that
  // runs saves the whole configuration, key included).
  config.completed_migrations = {"photo_url_v1", "photo_url_v2"};
  std::string text = models::app_config_to_json_text(config);
  const auto at = text.find("  \"vlm_backend\"");
  ASSERT_NE(at, std::string::npos);
  // Removes the whole line, from its indentation up to and including the line break, which is what
  // the `+ 1` counts. The text then looks like a file in which the key was never written.
  text.erase(at, text.find('\n', at) - at + 1);
  env_.write_config_text(text);

  run();
  const auto after = env_.read_config();
  EXPECT_EQ(after.vlm_backend, models::VlmBackend::ollama);
  EXPECT_EQ(after.vlm_model, "qwen3-vl:2b");
  // Seeding copies its chat model into an empty field, so an empty result means that this memory
  // size and processor family come with no chat model.
  EXPECT_TRUE(after.claude_swiftlm_model.empty());
}

TEST_F(StartupMigrationsTest, OldPortOnlyRecordsAndCpuFlagUntouchedWhenOff) {
  env_.write_config(base());
  write_file(registry() / "a.md", "http://localhost:21435/p\n");
  log::LogCapture logs;
  // The target port equals the old one, so the links are already right: the passes print nothing
  // and change no note, yet still record their ids.
  run(services::kOldPhotoServerPort);
  EXPECT_EQ(console_.text(), "");
  EXPECT_EQ(read_file(registry() / "a.md"), "http://localhost:21435/p\n");
  EXPECT_FALSE(logs.contains("clearing the stored cpu_only_transcription"));
  EXPECT_FALSE(logs.contains("local_ai_only_in_tv"));
  EXPECT_EQ(env_.read_config().completed_migrations.size(), 4u);
}

TEST_F(StartupMigrationsTest, FailuresAreReportedAndTheRestStillRun) {
  // Each step fails while loading. The last check matters most: no step may replace a file it
  // could not read with defaults.
  env_.write_config_text("{ not json");
  log::LogCapture logs;
  run();
  const std::string out = console_.text();
  EXPECT_THAT(out, HasSubstr("warning: registry photo-URL migration failed (Failed to parse config file"));
  EXPECT_THAT(out, HasSubstr("warning: registry photo-URL v2 migration failed ("));
  EXPECT_THAT(out,
              HasSubstr("warning: vlm_backend_reseed migration failed (vlm_backend_reseed: load config: "));
  EXPECT_TRUE(
      logs.contains("windows_gpu_transcription migration failed: windows_gpu_transcription: load config"));
  EXPECT_TRUE(logs.contains("local_ai_only_in_tv correction failed: local_ai_only_in_tv: load config"));
  EXPECT_EQ(env_.config_text(), "{ not json");
}

// The photo-link pass rewrites notes in a running vault: a pass stopped at any moment must leave
// every note whole, with the old links or the new ones, and with the mode it had. Two ways to
// stop it: a kill right after it starts (where the kill lands varies), and a file-size limit
// that makes every write fail halfway, as a full disk does (always mid-write).
TEST_F(StartupMigrationsTest, StoppingThePhotoLinkPassNeverCutsANote) {
  std::string old_text = "---\nstatus: done\n---\n";
  while (old_text.size() < 64 * 1024) old_text += "![p](http://localhost:21435/photo/abcdef) words words\n";
  std::string new_text = old_text;
  services::rewrite_photo_urls(new_text, 40000);
  constexpr int kNotes = 40;
  auto note = [&](int i) { return registry() / fmt::format("me/photos/n{:02}.md", i); };

  enum class Stop { kill, size_limit };
  for (Stop stop : {Stop::kill, Stop::kill, Stop::kill, Stop::size_limit}) {
    SCOPED_TRACE(stop == Stop::kill ? "kill" : "size limit");
    env_.write_config(base());  // a child that finished recorded the pass
    for (int i = 0; i < kNotes; ++i) {
      write_file(note(i), old_text);
      ASSERT_EQ(::chmod(note(i).c_str(), 0640), 0);
    }
    // The pipe lets the child say when it is about to rewrite notes, so the kill does not land
    // before the pass has begun.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through `_exit`, which skips the destructors and exit handlers copied from
    // the parent; otherwise it could clean up the scratch folder or go on to run further tests.
    if (child == 0) {
      ::close(ready[0]);
      if (stop == Stop::size_limit) {
        ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
        rlimit limit{16 * 1024, 16 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
      bool told = false;
      auto said = services::migrate_photo_url_v1(registry(), "photo_url_v1", 40000, [&](std::string_view) {
        // The first progress line comes right before the notes are rewritten.
        if (!told && ::write(ready[1], "x", 1) == 1) told = true;
      });
      ::_exit(said ? 0 : 1);
    }
    ::close(ready[1]);
    char byte = 0;
    // The parent has closed its own write end by now. A child that dies without writing therefore
    // makes this read return 0 and fail the check instead of blocking for ever.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    // Under the size limit the child is left to run to its own end, since there the failing writes
    // do the stopping.
    if (stop == Stop::kill) ::kill(child, SIGKILL);
    int status = 0;
    // Waiting first means that no write is still under way when the notes are read. The exit
    // status is not checked, because a child may be killed, fail or finish in time, and the notes
    // must be whole in each case.
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    for (int i = 0; i < kNotes; ++i) {
      const std::string text = read_file(note(i));
      EXPECT_TRUE(text == old_text || text == new_text) << note(i) << " holds " << text.size() << " bytes";
      struct stat st {};
      ASSERT_EQ(::stat(note(i).c_str(), &st), 0);
      // The contents alone would not show a note that was replaced by a new file with default
      // permissions; the mode set before the fork does.
      EXPECT_EQ(st.st_mode & 07777, 0640u) << note(i);
    }
  }
}

TEST(PhotoUrlRewrite, BothOldFormsBecomeTheLoopbackAddress) {
  // The third address has another port and must stay. The second call finds neither old form any
  // more and returns false, which tells a caller that nothing changed.
  std::string text = "a http://localhost:21435/x b http://127.0.0.1:21435/y c http://localhost:8080/z";
  EXPECT_TRUE(services::rewrite_photo_urls(text, 5555));
  EXPECT_EQ(text, "a http://127.0.0.1:5555/x b http://127.0.0.1:5555/y c http://localhost:8080/z");
  EXPECT_FALSE(services::rewrite_photo_urls(text, 5555));
}

}  // namespace
}  // namespace tavrin::daemon
