/*
 * Tests drive_install against a scripted installer and a stepped clock, and the result builders
 * against hand-made outcomes. The drive helper runs the io_context just until the driver returns,
 * so a test can look at the slot, drive it again and count the installs. Elapsed clock time
 * decides the byte counts, which makes the moment of a stall or a used-up budget exact. The
 * progress value is shared by the whole process, so tests that depend on an earlier stage set it
 * first.
 */
#include "daemon/verify/browser_install.h"

#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <functional>
#include <stdexcept>

#include "daemon/verify/browser_progress.h"
#include "daemon/verify/stepped_check_clock.h"
#include "services/node_runtime/chrome_install.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace tavrin::daemon::verify {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using K = InstallOutcome::Kind;

using TestInstallClock = SteppedCheckClock;

// An installer whose download follows the test clock and which ends only when told to (or
// throws at once).
class ScriptedInstaller : public PrerequisiteInstaller {
 public:
  explicit ScriptedInstaller(TestInstallClock& clock) : clock(clock) {}
  asio::awaitable<InstallTaskResult> install() override {
    // Counted before the throw or the wait, so the count shows how many times the driver started
    // an install and not how many finished.
    ++installs;
    // install() is a coroutine, so this surfaces at the co_await in run_install_task, where it
    // becomes a failed result.
    if (throws) throw std::runtime_error("unpack: disk full");
    auto ex = co_await asio::this_coro::executor;
    // Exists only once the install has begun, so a test may use release only after a first drive
    // has started the task.
    release = std::make_unique<Release>(ex, 1);
    co_await release->async_receive(asio::use_awaitable);
    co_return services::NodeRuntime{services::NodeRuntime::Form::Managed, "/n/runtime", "22.11.0"};
  }
  std::uint64_t downloaded_bytes() override { return bytes_at(clock.elapsed()); }
  bool download_active() override { return active; }

  using Release = asio::experimental::concurrent_channel<void(boost::system::error_code)>;
  TestInstallClock& clock;
  // With the defaults, no bytes and an active download, a drive would end as Stalled; tests that
  // want another ending replace bytes_at or the flags.
  std::function<std::uint64_t(std::chrono::seconds)> bytes_at = [](std::chrono::seconds) { return 0; };
  bool active = true;
  bool throws = false;
  int installs = 0;
  std::unique_ptr<Release> release;
};

// Steps the context by hand because io.run() would not return while an unfinished install waits on
// its release channel: that pending receive counts as outstanding work. The restart lets a context
// that has run out of work and stopped be used for a second drive.
InstallOutcome drive(asio::io_context& io, InstallSlot& slot, ScriptedInstaller& installer,
                     TestInstallClock& clock) {
  auto outcome =
      asio::co_spawn(io, drive_install(Prerequisite::node, slot, installer, clock), asio::use_future);
  io.restart();
  // Runs until the driver has its outcome; a task left in the slot stays suspended.
  while (outcome.wait_for(0s) != std::future_status::ready) io.run_one();
  return outcome.get();
}

TEST(DriveInstall, DownloadThatStopsMovingStalls) {
  asio::io_context io;
  TestInstallClock clock;
  ScriptedInstaller installer(clock);
  // Grows by one mebibyte a second and stays at 10 MiB from 10 s on, so the tick at 10 s is the
  // last to see a change.
  installer.bytes_at = [](std::chrono::seconds t) {
    return t < 10s ? t.count() * 1'048'576u : 10u * 1'048'576u;
  };
  InstallSlot slot;
  const auto outcome = drive(io, slot, installer, clock);
  EXPECT_EQ(outcome.kind, K::Stalled);
  // The last new bytes came at 10 s: stalled 180 s later, well inside the 300 s budget.
  EXPECT_EQ(clock.elapsed(), 190s);
  // A stalled task is aborted and dropped, so the next check would start a new install.
  EXPECT_EQ(slot.task, nullptr);
  // The stage outlives the stall because drive_install doesn't end the progress; that is left to
  // install_stalled_result. 10,485,760 / 1,048,576 gives the 10.
  EXPECT_EQ(browser_verify_progress().args, (std::map<std::string, std::string>{{"mb", "10"}}));
  EXPECT_EQ(browser_verify_progress().stage, "Downloading Node.js for the browser helper — 10 MB so far…");
}

TEST(DriveInstall, LongInstallIsHandedOverAndTakenUpAgain) {
  asio::io_context io;
  TestInstallClock clock;
  ScriptedInstaller installer(clock);
  // Slow but never still: 4096 new bytes on each one-second tick keep resetting the stall time, so
  // the 300 s budget is what ends the first drive.
  installer.bytes_at = [](std::chrono::seconds t) { return static_cast<std::uint64_t>(t.count()) * 4096; };
  InstallSlot slot;
  EXPECT_EQ(drive(io, slot, installer, clock).kind, K::StillInstalling);
  EXPECT_EQ(clock.elapsed(), 300s);
  ASSERT_NE(slot.task, nullptr);

  // The next check finds the same task and waits for it: no second download.
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        // Releases the install 20 s into the second drive, far inside that drive's own budget,
        // which starts counting at 300 s. The lambda is passed to co_spawn uncalled, so its
        // captures live as long as the coroutine does.
        co_await clock.wait(20s);
        installer.release->try_send(boost::system::error_code{});
      },
      asio::detached);
  const auto outcome = drive(io, slot, installer, clock);
  EXPECT_EQ(outcome.kind, K::Installed);
  ASSERT_TRUE(outcome.node);
  EXPECT_EQ(outcome.node->version, "22.11.0");
  // One install over two drives shows that the second took up the waiting task; a new task would
  // have raised this to 2.
  EXPECT_EQ(installer.installs, 1);
  EXPECT_EQ(slot.task, nullptr);
}

// The count stands still for the whole 300 s, well past the 180 s stall limit, but an inactive
// download refreshes the time of last change on every tick, so the budget ends the drive.
TEST(DriveInstall, UnchangedBytesAfterTheDownloadNeverStall) {
  asio::io_context io;
  TestInstallClock clock;
  ScriptedInstaller installer(clock);
  installer.bytes_at = [](std::chrono::seconds) { return 1'048'576u; };
  installer.active = false;
  set_browser_verify_stage("verify_stage_node", "Getting Node.js ready for the browser helper…", std::nullopt,
                           true);
  InstallSlot slot;
  EXPECT_EQ(drive(io, slot, installer, clock).kind, K::StillInstalling);
  // Exactly one mebibyte already shows as 1 MB.
  EXPECT_EQ(browser_verify_progress().args, (std::map<std::string, std::string>{{"mb", "1"}}));
}

TEST(DriveInstall, SmallDownloadKeepsThePlainStage) {
  asio::io_context io;
  TestInstallClock clock;
  ScriptedInstaller installer(clock);
  // Stays under one mebibyte throughout: about 300,000 bytes by the end of the budget, with a cap
  // one byte short of the limit. The steady growth also keeps the stall from ending the drive
  // first.
  installer.bytes_at = [](std::chrono::seconds t) {
    return std::min<std::uint64_t>(t.count() * 1000, 1'048'575);
  };
  set_browser_verify_stage("verify_stage_node", "Getting Node.js ready for the browser helper…", std::nullopt,
                           true);
  InstallSlot slot;
  EXPECT_EQ(drive(io, slot, installer, clock).kind, K::StillInstalling);
  // The driver never reached set_browser_verify_stage_args, so the key set before the drive is
  // still there.
  EXPECT_EQ(browser_verify_progress().stage_key, "verify_stage_node");
}

// Follows an exception all the way: run_install_task stores its text as a failure, the driver
// returns Failed, and a kind that is neither unavailable nor malformed selects the third key.
TEST(DriveInstall, ThrowingInstallerIsTheThirdErrorKind) {
  asio::io_context io;
  TestInstallClock clock;
  ScriptedInstaller installer(clock);
  installer.throws = true;
  InstallSlot slot;
  const auto started = std::chrono::steady_clock::now();
  const auto outcome = drive(io, slot, installer, clock);
  EXPECT_EQ(outcome.kind, K::Failed);
  EXPECT_EQ(outcome.error, Error("unpack: disk full"));
  const auto result = install_failed_result(Prerequisite::node, outcome, started);
  EXPECT_EQ(result.key, "verify_browser_node_failed");
  EXPECT_EQ(result.error, "unpack: disk full");
  EXPECT_FALSE(result.ok);
}

// The set-up screen's advice follows the failure's kind; the installer's text goes along as is.
TEST(DriveInstall, FailedResultsFollowTheKind) {
  struct Case {
    Prerequisite what;
    ErrorKind kind;
    std::string key;
  };
  // not_found, other and io have no text of their own, so these rows pin the fall-through to the
  // set-up key.
  const Case cases[] = {
      {Prerequisite::node, ErrorKind::unavailable, "verify_browser_node_download_failed"},
      {Prerequisite::node, ErrorKind::malformed, "verify_browser_node_checksum"},
      {Prerequisite::node, ErrorKind::not_found, "verify_browser_node_failed"},
      {Prerequisite::node, ErrorKind::other, "verify_browser_node_failed"},
      {Prerequisite::chrome, ErrorKind::unavailable, "verify_browser_chrome_download_failed"},
      {Prerequisite::chrome, ErrorKind::malformed, "verify_browser_chrome_unverified"},
      {Prerequisite::chrome, ErrorKind::io, "verify_browser_chrome_failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    InstallOutcome failed;
    // A default outcome already has the kind Failed, so only the error needs filling in. The added
    // context goes in front of the text and must leave the error's kind as it was, or the wrong
    // key would be chosen.
    failed.error = Error(c.kind, "root cause").context("index.json");
    const auto r = install_failed_result(c.what, failed, std::chrono::steady_clock::now());
    EXPECT_EQ(r.key, c.key);
    EXPECT_EQ(r.error, "index.json: root cause");
    EXPECT_FALSE(r.ok);
  }
  InstallOutcome unsigned_chrome;
  unsigned_chrome.error = Error(ErrorKind::malformed, "ChromeSetup.exe: NotSigned|");
  EXPECT_EQ(
      install_failed_result(Prerequisite::chrome, unsigned_chrome, std::chrono::steady_clock::now()).message,
      "The Google Chrome download wasn't signed by Google, so I didn't install it. Try again.");
}

TEST(DriveInstall, StalledAndRunningResults) {
  set_browser_verify_stage("verify_stage_chrome_downloading", "Downloading…", std::nullopt, true);
  const auto started = std::chrono::steady_clock::now();
  const auto stalled = install_stalled_result("Google Chrome", started);
  auto shown = stalled;
  // Latency is measured on the real clock, so it is zeroed in a copy before the exact JSON
  // comparison.
  shown.latency_ms = 0;
  EXPECT_EQ(
      engine_check::verify_step_json(shown),
      R"({"ok":false,"skipped":false,"message":"The Google Chrome download has stopped moving — nothing new )"
      R"(for three minutes. Check the internet connection, then try again.","latency_ms":0,"error":"Google )"
      R"(Chrome download: no new bytes for 180 s","key":"verify_browser_install_stalled","args":{"what":"Google Chrome"}})");
  EXPECT_FALSE(browser_verify_progress().running);

  // Set again because install_stalled_result has just ended the run; otherwise the last check
  // could not tell whether install_running_result leaves running alone.
  set_browser_verify_stage("verify_stage_chrome_downloading", "Downloading…", std::nullopt, true);
  const auto running = install_running_result(started);
  EXPECT_TRUE(running.skipped);
  EXPECT_FALSE(running.ok);
  EXPECT_EQ(running.key, "verify_browser_installing");
  EXPECT_TRUE(browser_verify_progress().running);
}

// Without root this machine cannot install Chrome: the installer's refusal comes through as a
// failed install with its text.
TEST(DriveInstall, ChromeWithoutABrowserIsAFailedInstall) {
  // Declared before the environment guards, so it is destroyed after them and the directory
  // outlasts the variables that point to it.
  const testing::TempDir dir("no-chrome");
  const testing::ScopedEnv path("PATH", dir.path().string());
  // The browser is taken from the system's program folders: none here.
  const testing::ScopedEnv programs("QUOBEL_PROGRAM_DIRS", dir.path().string());
  const testing::ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
  ASSERT_FALSE(chrome_is_installed());
  asio::io_context io;
  // This overload uses the process's own slot, installer and steady clock, so the whole path to
  // the real Chrome installer is run.
  auto outcome = asio::co_spawn(io, drive_install(Prerequisite::chrome), asio::use_future);
  // Plain run() is enough here: the refused install ends by itself and leaves no suspended task to
  // keep the context busy.
  io.run();
  const auto got = outcome.get();
  EXPECT_EQ(got.kind, K::Failed);
  EXPECT_EQ(got.error, Error(std::string(services::kNoLinuxChromeInstaller)));
  EXPECT_EQ(install_failed_result(Prerequisite::chrome, got, std::chrono::steady_clock::now()).key,
            "verify_browser_chrome_failed");
}

}  // namespace
}  // namespace tavrin::daemon::verify
