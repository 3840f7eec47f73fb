// `app`: the desktop app as an agent session in any folder sees it (where it is installed,
// whether a service answers for this vault, how far its first run has come), starting it and
// waiting until it is ready, and answering its first question (the set-up card) with the
// person's words.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/error.h"
#include "cli/cli.h"
#include "cli/first_run_state.h"
#include "codec/describe.h"

namespace tavrin::cli {

// What `app status` and `app start` print, keys in this order; absent values print as null.
struct AppStatus {
  std::string app;                      // the display name
  std::optional<std::string> app_path;  // the desktop program beside the service's executable
  bool running = false;
  std::optional<std::uint16_t> port;
  std::optional<std::string> vault;
  bool vault_exists = false;
  FirstRunState first_run{first_run::NotStarted{}};
  std::string consent = "pending";  // "answered" once the consent gate lets agents work
};
template <class V>
void describe(V& v, AppStatus& r) {
  using codec::field;
  v.record("AppStatus");
  v(field("app", r.app));
  v(field("app_path", r.app_path));
  v(field("running", r.running));
  v(field("port", r.port));
  v(field("vault", r.vault));
  v(field("vault_exists", r.vault_exists));
  v(field("first_run", r.first_run));
  v(field("consent", r.consent));
}

// Where the command looks for the desktop program, and how `app start` waits for it. The
// defaults are the command's own; tests shorten the wait.
struct AppLookout {
  // The folder of the running service's executable; empty when it cannot be told.
  std::filesystem::path service_folder;
  std::chrono::milliseconds limit{std::chrono::seconds(120)};
  std::chrono::milliseconds step{std::chrono::seconds(2)};
};

// The lookout of this process: the folder of its own executable, the command's waits.
AppLookout own_app_lookout();

// Blocks on file reads and on the port lookup (a thread of its own); never fails: a lookup
// that fails leaves its field null, false, "not_started" or "pending".
AppStatus app_status(const AppLookout& lookout);

// Two-space indented JSON and a line end.
std::string app_status_json(const AppStatus& status);

// The status at once when a service answers; else starts the desktop program detached and
// builds the status every `step` until a service answers, the first question shows, or
// `limit` has passed since the start. Blocking.
Result<AppStatus> app_start(const AppLookout& lookout);

// What an action prints, and the exit code it ends the process with (0 or, for a start that
// did not become ready, 2).
struct AppCommandOutput {
  std::string out;
  std::string err;
  int exit_code = 0;
};

// The action of `command` without touching the process's streams.
boost::asio::awaitable<Result<AppCommandOutput>> run_app_action(const App& command, AppLookout lookout);

// The command as the dispatcher runs it.
boost::asio::awaitable<Result<>> run_app_command(const App& command);

}  // namespace tavrin::cli
