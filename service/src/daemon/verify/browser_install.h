// The browser check's prerequisites: whether a Chrome is installed, and driving an install of
// Chrome or Node.js while the set-up screen waits. An install outlives the check that started
// it: when the check stops waiting, the task stays in its prerequisite's slot and the next check
// waits for that same task instead of starting a second download.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "daemon/engine_check/verify_step.h"
#include "daemon/verify/check_clock.h"
#include "services/node_runtime/node_install.h"
#include "utils/async/rw_lock.h"

namespace tavrin::daemon::verify {

// The first of google-chrome, google-chrome-stable, chromium and chromium-browser on PATH that
// opens for reading.
std::optional<std::filesystem::path> chrome_program();
bool chrome_is_installed();

enum class Prerequisite { chrome, node };

// The Node runtime record for Node.js; nothing for Chrome. A failure is told apart by its kind
// as node_install.h says (a download, a failed check, the set-up).
using InstallTaskResult = Result<std::optional<services::NodeRuntime>>;

// One prerequisite's installer and the counters it keeps.
class PrerequisiteInstaller {
 public:
  virtual ~PrerequisiteInstaller() = default;
  virtual boost::asio::awaitable<InstallTaskResult> install() = 0;
  virtual std::uint64_t downloaded_bytes() = 0;
  virtual bool download_active() = 0;
};

struct InstallLimits {
  std::chrono::milliseconds tick{1'000};
  std::chrono::milliseconds stall{180'000};
  std::chrono::milliseconds budget{300'000};
};

struct InstallOutcome {
  enum class Kind { Installed, Failed, Stalled, StillInstalling };
  Kind kind = Kind::Failed;
  std::optional<services::NodeRuntime> node;
  Error error;  // Failed
};

struct InstallTask;

// At most one install task of a prerequisite, behind a lock held while a check waits for it.
struct InstallSlot {
  utils::AsyncRwLock lock;
  std::shared_ptr<InstallTask> task;
};

boost::asio::awaitable<InstallOutcome> drive_install(Prerequisite what, InstallSlot& slot,
                                                     PrerequisiteInstaller& installer, CheckClock& clock,
                                                     InstallLimits limits = {});
// The same with the process's slot, installer and clock of that prerequisite.
boost::asio::awaitable<InstallOutcome> drive_install(Prerequisite what);

engine_check::VerifyStepResult install_stalled_result(std::string_view what,
                                                      std::chrono::steady_clock::time_point started);
engine_check::VerifyStepResult install_running_result(std::chrono::steady_clock::time_point started);
// The message and key of a failed install's kind, with the installer's text as the error.
engine_check::VerifyStepResult install_failed_result(Prerequisite what, const InstallOutcome& outcome,
                                                     std::chrono::steady_clock::time_point started);

}  // namespace tavrin::daemon::verify
