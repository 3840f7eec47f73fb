/*
 * Installs the browser check's prerequisites as detached tasks that a check polls. drive_install
 * takes the prerequisite's task out of its slot, or starts one, then wakes on each tick to look at
 * the result, the byte counter and the clock. A finished task gives Installed or Failed, a
 * download that stops moving is aborted, and a task still going when the budget ends goes back
 * into the slot for the next check. The functions at the end turn those outcomes into step results
 * with a message and a key.
 */
#include "daemon/verify/browser_install.h"

#include <fmt/format.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>
#include <exception>
#include <string_view>

#include "daemon/verify/browser_progress.h"
#include "daemon/verify/verify_texts.h"
#include "platform/program_lookup.h"
#include "services/node_runtime/chrome_install.h"

namespace asio = boost::asio;

namespace tavrin::daemon::verify {

// A program that is found but can't be opened is passed over, so an unreadable google-chrome still
// lets chromium be returned.
std::optional<std::filesystem::path> chrome_program() {
  for (std::string_view name : {"google-chrome", "google-chrome-stable", "chromium", "chromium-browser"}) {
    auto found = platform::find_trusted_program(name);
    if (found && path_opens_for_reading(*found)) return found;
  }
  return std::nullopt;
}

bool chrome_is_installed() {
  return chrome_program().has_value();
}

using InstallDone = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

// Held by shared_ptr from both the waiting driver and the install coroutine, so it stays valid
// when the driver gives up while the coroutine is still winding down.
struct InstallTask {
  // Room for one message lets the task signal its end while nobody is receiving, as when it
  // finishes between two checks; the next check then finds the signal waiting.
  explicit InstallTask(asio::any_io_executor ex) : done(ex, 1) {}
  // Set once by the task before it signals `done`.
  std::optional<InstallTaskResult> result;
  InstallDone done;
  asio::cancellation_signal abort;
};

namespace {

constexpr std::uint64_t kMebibyte = 1'048'576;

struct PrerequisiteTexts {
  std::string_view what;
  std::string_view stage_key;
  // Has one {} for the whole megabytes. It is formatted through fmt::runtime, so the compiler
  // doesn't check the placeholder.
  std::string_view stage_text;
  // Both arrays are indexed by the step install_failed_result picks, so a key and its message must
  // keep the same position.
  std::array<std::string_view, 3> error_keys;
  std::array<std::string_view, 3> error_messages;
};

const PrerequisiteTexts& texts_of(Prerequisite p) {
  static const PrerequisiteTexts chrome{
      "Google Chrome",
      "verify_stage_chrome_downloading",
      "Downloading Google Chrome, the browser I work in — {} MB so far…",
      {"verify_browser_chrome_download_failed", "verify_browser_chrome_unverified",
       "verify_browser_chrome_failed"},
      {"I couldn't download Google Chrome, the browser I work in. Check the internet connection, then try "
       "again.",
       "The Google Chrome download wasn't signed by Google, so I didn't install it. Try again.",
       "I couldn't install Google Chrome, the browser I work in. Try again; if it fails again, send a "
       "problem report."}};
  static const PrerequisiteTexts node{
      "Node.js",
      "verify_stage_node_downloading",
      "Downloading Node.js for the browser helper — {} MB so far…",
      {"verify_browser_node_download_failed", "verify_browser_node_checksum", "verify_browser_node_failed"},
      {"I couldn't download Node.js, which the browser helper needs. Check the internet connection, then try "
       "again.",
       "The Node.js download didn't match its published checksum, so I didn't use it. Try again.",
       "I couldn't set up Node.js, which the browser helper needs. Try again; if it fails again, send a "
       "problem report."}};
  return p == Prerequisite::chrome ? chrome : node;
}

// Takes the task by value so that the coroutine itself keeps it alive. Everything is caught
// because the coroutine runs detached: an escaping exception would leave no result and no signal,
// and the driver would wait until a limit ran out.
asio::awaitable<void> run_install_task(std::shared_ptr<InstallTask> task, PrerequisiteInstaller& installer) {
  try {
    task->result = co_await installer.install();
  } catch (const std::exception& e) {
    // An installer that throws failed at its install or set-up.
    task->result = fail(e.what());
  } catch (...) {
    task->result = fail("the install stopped unexpectedly");
  }
  task->done.try_send(boost::system::error_code{});
}

InstallOutcome outcome_of(InstallOutcome::Kind kind) {
  InstallOutcome o;
  o.kind = kind;
  return o;
}

class ChromeInstaller : public PrerequisiteInstaller {
 public:
  asio::awaitable<InstallTaskResult> install() override {
    auto done = co_await services::install_chrome([] { return chrome_is_installed(); });
    if (!done) co_return fail(std::move(done.error()));
    // An empty optional is still a success: the driver reports Installed, with no Node runtime in
    // the outcome.
    co_return std::optional<services::NodeRuntime>{};
  }
  std::uint64_t downloaded_bytes() override { return services::chrome_download_bytes(); }
  bool download_active() override { return services::chrome_download_active(); }
};

class NodeInstaller : public PrerequisiteInstaller {
 public:
  asio::awaitable<InstallTaskResult> install() override {
    auto node = co_await services::ensure_node_runtime();
    if (!node) co_return fail(std::move(node.error()));
    co_return std::optional<services::NodeRuntime>{std::move(*node)};
  }
  std::uint64_t downloaded_bytes() override { return services::node_download_bytes(); }
  bool download_active() override { return services::node_download_active(); }
};

}  // namespace

// The detached task keeps a reference to the installer, so the installer must outlive the task and
// not just this call. A slot that holds a task must be driven with the same installer again,
// because the progress counters are read from the one passed in here.
asio::awaitable<InstallOutcome> drive_install(Prerequisite what, InstallSlot& slot,
                                              PrerequisiteInstaller& installer, CheckClock& clock,
                                              InstallLimits limits) {
  using namespace asio::experimental::awaitable_operators;
  using K = InstallOutcome::Kind;
  // Held until this call returns, so a second check of the same prerequisite waits here and can't
  // start an install alongside this one.
  auto held = co_await slot.lock.write();
  // Taking the task out means every exit leaves the slot empty except the budget one, which puts
  // it back.
  std::shared_ptr<InstallTask> task = std::move(slot.task);
  slot.task.reset();
  if (!task) {
    const auto ex = co_await asio::this_coro::executor;
    task = std::make_shared<InstallTask>(ex);
    // Binding the abort signal's slot is what lets the stall branch cancel a coroutine that nobody
    // awaits.
    asio::co_spawn(ex, run_install_task(task, installer),
                   asio::bind_cancellation_slot(task->abort.slot(), asio::detached));
  }
  const PrerequisiteTexts& texts = texts_of(what);
  const auto start = clock.now();
  // Both limits count from this check and not from the start of the install, so a task taken up
  // again gets the full stall and budget times afresh.
  auto last_change = start;
  std::uint64_t bytes = installer.downloaded_bytes();
  for (;;) {
    const auto woke =
        co_await (task->done.async_receive(asio::as_tuple(asio::use_awaitable)) || clock.wait(limits.tick));
    // The tick can win the race just as the task finishes, and the signal may then be used up by
    // the losing receive. Looking at the result too keeps that ending from being missed.
    if (woke.index() == 0 || task->result) {
      // The task ended; its result is set before it says so.
      InstallTaskResult result = std::move(*task->result);
      if (result) co_return InstallOutcome{K::Installed, std::move(*result), {}};
      co_return InstallOutcome{K::Failed, std::nullopt, std::move(result.error())};
    }
    const std::uint64_t now_bytes = installer.downloaded_bytes();
    // Below the stall limit only while the download runs: unpacking and set-up move no bytes.
    if (now_bytes != bytes || !installer.download_active()) {
      bytes = now_bytes;
      last_change = clock.now();
    }
    // Below one mebibyte the stage set earlier stays on the screen. The division drops the
    // remainder: 1,048,576 bytes show as 1 and 2,000,000 still show as 1.
    if (now_bytes >= kMebibyte) {
      const std::string mb = std::to_string(now_bytes / kMebibyte);
      set_browser_verify_stage_args(std::string(texts.stage_key),
                                    fmt::format(fmt::runtime(texts.stage_text), mb),
                                    verify_args({{"mb", mb}}));
    }
    const auto now = clock.now();
    // Tested before the budget, so stalling wins when both are reached on one tick. With the
    // default limits, last bytes at 120 s give 300 - 120 = 180 at 300 s, and the task is aborted
    // instead of handed on.
    if (now - last_change >= limits.stall) {
      task->abort.emit(asio::cancellation_type::terminal);
      co_return outcome_of(K::Stalled);
    }
    if (now - start >= limits.budget) {
      slot.task = std::move(task);
      co_return outcome_of(K::StillInstalling);
    }
  }
}

asio::awaitable<InstallOutcome> drive_install(Prerequisite what) {
  // Function statics give the whole process one slot and one installer per prerequisite, which is
  // how a later check finds an earlier check's task. Separate slots keep a Chrome install from
  // holding up a Node.js one.
  static InstallSlot chrome_slot, node_slot;
  static ChromeInstaller chrome;
  static NodeInstaller node;
  CheckClock& clock = steady_check_clock();
  if (what == Prerequisite::chrome) co_return co_await drive_install(what, chrome_slot, chrome, clock);
  co_return co_await drive_install(what, node_slot, node, clock);
}

engine_check::VerifyStepResult install_stalled_result(std::string_view what,
                                                      std::chrono::steady_clock::time_point started) {
  end_browser_verify_progress();
  engine_check::VerifyStepResult r;
  // The three minutes here and the 180 s below are written out to match the default
  // InstallLimits::stall; changing that limit means changing both texts.
  r.message = fmt::format(
      "The {} download has stopped moving — nothing new for three minutes. Check the internet connection, "
      "then try "
      "again.",
      what);
  r.error = fmt::format("{} download: no new bytes for 180 s", what);
  r.key = "verify_browser_install_stalled";
  r.args = verify_args({{"what", std::string(what)}});
  r.latency_ms = verify_latency_ms(started);
  return r;
}

// Leaves the progress value alone, unlike install_stalled_result, because the install goes on and
// the screen should keep showing it as running.
engine_check::VerifyStepResult install_running_result(std::chrono::steady_clock::time_point started) {
  engine_check::VerifyStepResult r;
  r.skipped = true;
  r.message = "Still installing what the browser check needs — carrying on.";
  r.key = "verify_browser_installing";
  r.latency_ms = verify_latency_ms(started);
  return r;
}

engine_check::VerifyStepResult install_failed_result(Prerequisite what, const InstallOutcome& outcome,
                                                     std::chrono::steady_clock::time_point started) {
  const PrerequisiteTexts& texts = texts_of(what);
  // The texts run download, check, set-up.
  const std::size_t step = outcome.error.is(ErrorKind::unavailable) ? 0
                           : outcome.error.is(ErrorKind::malformed) ? 1
                                                                    : 2;
  engine_check::VerifyStepResult r;
  r.message = std::string(texts.error_messages[step]);
  r.key = std::string(texts.error_keys[step]);
  r.error = outcome.error.to_string();
  r.latency_ms = verify_latency_ms(started);
  return r;
}

}  // namespace tavrin::daemon::verify
