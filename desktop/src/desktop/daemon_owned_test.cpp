/*
 * Checks the service record and the stopping routines, the latter against real processes. Names,
 * the restart window and the banner are tested as plain values. The stopping tests spawn a sleep
 * or a shell, put its pid into a local Owned, and judge the outcome by the log text and by signal
 * 0. A LogScene has to exist before the first logged line, because it points the data folder at a
 * temporary one.
 */
#include "desktop/daemon_owned.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "desktop/app_log.h"
#include "desktop/test_support.h"

using ::testing::HasSubstr;
using ::testing::Not;

extern char** environ;

namespace tavrin::desktop {
namespace {

using testing::read_all;
using testing::ScopedEnv;
using testing::TempDir;

// The refused names each break the rule in one place: nothing after the marker, a letter after the
// digits, another suffix, a name cut short or extended, text in front, or another program
// altogether.
TEST(DaemonOwned, ServiceImageNames) {
  struct Case {
    std::string_view name;
    bool ours;
  } cases[] = {
      {"quobeld", true},
      {"QuobelD", true},
      {"tavrin-daemon", true},
      {"quobeld.old-42", true},
      {"tavrin-daemon.old-7", true},
      {"quobeld.old-", false},
      {"quobeld.old-12x", false},
      {"quobeld.exe", false},
      {"quobel", false},
      {"notepad", false},
      {"quobeldx", false},
      {"xquobeld.old-3", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_daemon_image_name(c.name), c.ours) << c.name;
}

TEST(DaemonOwned, RestartTimesPauseAndTheRestartLock) {
  Owned owned;
  owned.note_restart(1000);
  owned.note_restart(1050);
  owned.note_restart(1119);
  EXPECT_EQ(owned.recent_restarts(1170), 1u);  // 1050 is exactly 120 s old: only 1119 stays
  owned.set_restart_pause(1170);
  EXPECT_EQ(owned.restart_pause(), 1170u);
  owned.clear_restart_pause();
  EXPECT_EQ(owned.restart_pause(), std::nullopt);
  // 1119 would still count at 1170, since its window ends at 1239; zero shows that the times were
  // emptied and did not just age out.
  EXPECT_EQ(owned.recent_restarts(1170), 0u);

  std::unique_lock held(owned.restart_lock());
  std::unique_lock tried(owned.restart_lock(), std::try_to_lock);
  EXPECT_FALSE(tried.owns_lock());
}

TEST(DaemonOwned, AdoptionNeverReplacesAHeldChild) {
  Owned owned;
  owned.adopt({42, 7});
  EXPECT_TRUE(owned.is_held());
  // The number need not name a real process: neither hold_child on an empty record nor adopt and
  // adopted look it up.
  owned.hold_child(999999);
  EXPECT_EQ(owned.adopted(), std::nullopt);
  owned.adopt({43, 8});
  EXPECT_EQ(owned.adopted(), std::nullopt);
}

// `data` is initialised from `dir`, so `dir` must stay declared first; destruction runs the other
// way round.
struct LogScene {
  TempDir dir;
  ScopedEnv data{"XDG_DATA_HOME", (dir / "data").string()};
  std::string log() { return read_all(app_log_path()); }
};

// Sleeps for 600 s, far longer than a test needs, so the caller must end and reap it.
pid_t spawn_sleep() {
  std::string prog = "/bin/sleep", arg = "600";
  char* argv[] = {prog.data(), arg.data(), nullptr};
  pid_t pid = 0;
  // EXPECT and not ASSERT: the fatal macros return without a value, which a function returning
  // pid_t cannot do.
  EXPECT_EQ(::posix_spawn(&pid, prog.c_str(), nullptr, nullptr, argv, environ), 0);
  return pid;
}

TEST(DaemonOwned, StoppingWhatIsHeld) {
  LogScene scene;
  Owned owned;
  stop_held_daemon(owned);
  EXPECT_THAT(scene.log(), HasSubstr("[daemon] nothing to stop — we hold no daemon"));

  // A held child is ended and reaped.
  pid_t child = spawn_sleep();
  owned.hold_child(child);
  EXPECT_EQ(owned.running_child(), child);
  stop_held_daemon(owned);
  EXPECT_THAT(scene.log(), HasSubstr(fmt::format("[daemon] stopped pid {} in ", child))) << scene.log();
  // A zombie would still answer signal 0 with success, so -1 shows the reaping and not only the
  // exit.
  EXPECT_EQ(::kill(child, 0), -1);  // reaped: the pid names nothing of ours
  EXPECT_FALSE(owned.is_held());

  // An adopted pid whose program is not a service is left alone.
  pid_t other = spawn_sleep();
  // With no start time given and the same user, only the image name "sleep" can cause the refusal.
  owned.adopt({static_cast<std::uint32_t>(other), std::nullopt});
  stop_held_daemon(owned);
  EXPECT_THAT(scene.log(), HasSubstr(fmt::format(
                               "adopted pid {} is now Some(\"sleep\"), not our daemon — left alone", other)))
      << scene.log();
  EXPECT_EQ(::kill(other, 0), 0);
  ::kill(other, SIGKILL);
  ::waitpid(other, nullptr, 0);

  // An adopted pid that has ended.
  owned.adopt({static_cast<std::uint32_t>(other), std::nullopt});
  // The pid has been killed and reaped by now, so no valid handle is had and the early branch of
  // stop_adopted_daemon runs.
  stop_held_daemon(owned);
  EXPECT_THAT(scene.log(), HasSubstr(fmt::format("adopted pid {} is already gone", other)));
}

TEST(DaemonOwned, AHeldServiceTakesItsSpeechAndFfmpegChildrenAlong) {
  LogScene scene;
  std::filesystem::path bin = scene.dir / "bin";
  std::filesystem::create_directories(bin);
  // Copies of sleep give processes with the wanted names. The capital in "Wirrel" tests the case
  // folding, and the log line expected below has it in lower case.
  for (const char* name : {"Wirrel", "ffmpeg", "helper"})
    std::filesystem::copy_file("/bin/sleep", bin / name);
  // The script first waits for the grandchild's pid in ready.g and only then writes all three pids
  // here, so a complete line means that each was started.
  std::filesystem::path ready = scene.dir / "ready";
  // The "service": a shell with a Wirrel and a helper child, and an ffmpeg grandchild under a
  // second shell; it says when all are running.
  std::string script = fmt::format(
      "'{0}/Wirrel' 600 & w=$!; '{0}/helper' 600 & h=$!; sh -c \"'{0}/ffmpeg' 600 & echo \\$! > '{1}.g'; "
      "wait\" & "
      "while [ ! -s '{1}.g' ]; do sleep 0.05; done; echo \"$w $h $(cat '{1}.g')\" > '{1}'; wait",
      bin.string(), ready.string());
  std::string sh = "/bin/sh", dash_c = "-c";
  char* argv[] = {sh.data(), dash_c.data(), script.data(), nullptr};
  pid_t service = 0;
  ASSERT_EQ(::posix_spawn(&service, sh.c_str(), nullptr, nullptr, argv, environ), 0);
  pid_t wirrel = 0, helper = 0, grandchild = 0;
  // At most 400 tries of 50 ms, about 20 s.
  for (int i = 0; i < 400 && wirrel == 0; ++i) {
    std::ifstream in(ready);
    // The file may be absent or half written. A partial read can already have set `wirrel`, so it
    // goes back to 0 to keep the loop running.
    if (!(in >> wirrel >> helper >> grandchild)) {
      wirrel = 0;
      ::usleep(50000);
    }
  }
  ASSERT_NE(wirrel, 0) << "the stand-in service did not start its children";
  Owned owned;
  owned.hold_child(service);
  stop_held_daemon(owned);
  EXPECT_THAT(scene.log(),
              HasSubstr(fmt::format("[daemon] stopped the daemon's wirrel (pid {}): ok", wirrel)))
      << scene.log();
  EXPECT_THAT(scene.log(), HasSubstr(fmt::format("[daemon] stopped pid {} in ", service))) << scene.log();
  // The ffmpeg is a grandchild and the helper has another name: both are left running.
  EXPECT_EQ(::kill(helper, 0), 0);
  EXPECT_EQ(::kill(grandchild, 0), 0);
  // kill_daemon_children logs a line for each child it signals, refused or not, so the missing
  // name shows that the grandchild was not tried.
  EXPECT_THAT(scene.log(), Not(HasSubstr("ffmpeg")));
  ::kill(helper, SIGKILL);
  ::kill(grandchild, SIGKILL);
}

TEST(DaemonOwned, BannerStateKeepsTheFirstSilence) {
  // The banner state is shared by the whole process, so it is reset before the test and again at
  // its end.
  reset_banner_state();
  EXPECT_EQ(banner_state().answering, Answering::unknown);
  record_banner_probe(false, 100);
  record_banner_probe(false, 160);
  EXPECT_EQ(banner_state().since, 100u);
  EXPECT_EQ(banner_state().answering, Answering::no);
  record_banner_probe(true, 220);
  EXPECT_EQ(banner_state().since, std::nullopt);
  EXPECT_EQ(banner_state().answering, Answering::yes);
  reset_banner_state();
}

}  // namespace
}  // namespace tavrin::desktop
