#include "desktop/shell_commands.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "desktop/app_log.h"
#include "desktop/app_paths.h"
#include "desktop/daemon_owned.h"
#include "desktop/pty/pty_session.h"
#include "desktop/pty/tmux_runner.h"
#include "desktop/shell.h"
#include "desktop/updates.h"
#include "desktop/vault_windows.h"

namespace fs = std::filesystem;

namespace tavrin::desktop {
namespace {
std::atomic<bool> first_run_showing{false};
std::function<bool()> tray_check;
}  // namespace

void set_tray_check(std::function<bool()> tray_shown) {
  tray_check = std::move(tray_shown);
}

bool tray_is_shown() {
  // Only the primary copy installs a tray; a vault window (or a copy before its tray exists) has
  // none to bring its window back from.
  return tray_check && tray_check();
}

bool first_run_on_screen() {
  return first_run_showing;
}

std::optional<fs::path> window_close_marker_path() {
  auto cache = app_cache_dir();
  if (!cache) return std::nullopt;
  return *cache / "window-close-explained";
}

void quit_application(Shell& shell) {
  // The pane's client first: it must not outlive the app on a terminal nobody reads.
  pty_session_shutdown();
  append_app_log("tray", "quit");
  if (!startup_vault()) {
    // The primary remembers the vault windows for its next start, then closes them.
    auto windows = open_vault_windows();
    write_restore_list(windows);
    for (const auto& w : windows) system_window_host().close(w);
  }
  remove_own_window_record();
  if (auto* updates = stored_update_framework()) updates->cleanup();
  // Only the sign-in and first-run steps end with the application; an install keeps running so
  // it is never cut off half way.
  for (auto kind : {StepSessionKind::signin, StepSessionKind::claude_firstrun})
    (void)run_tmux(shell, {"kill-session", "-t", "=" + step_session_name(kind)}, std::chrono::seconds(5));
  stop_held_daemon(owned_daemon());
  shell.exit_loop(0);
}

void on_window_close(Shell& shell) {
  if (startup_vault()) {
    quit_application(shell);
    return;
  }
  // Without a tray a hidden window comes back only when the application is opened again, so
  // the notice, with its way to quit, is shown at every close.
  const bool tray = tray_is_shown();
  std::error_code ec;
  auto marker = window_close_marker_path();
  if (tray && marker && fs::exists(*marker, ec)) {
    shell.hide_window();
    return;
  }
  shell.emit("app:first-close", "null", [&shell](bool listened) {
    if (listened) return;
    // Nobody would ever answer: the window would stay open with nothing explained.
    append_app_log("tray", "could not ask the page to explain the close — hiding anyway");
    shell.hide_window();
  });
}

namespace {

CommandResult window_close_keep_running(const CommandArgs& args, Shell& shell) {
  bool remember = args.boolean("remember");
  if (remember) {
    auto marker = window_close_marker_path();
    if (!marker) {
      append_app_log("tray", "could not remember that the close was explained — will explain again");
    } else {
      std::error_code ec;
      fs::create_directories(marker->parent_path(), ec);
      std::ofstream out(*marker, std::ios::binary | std::ios::trunc);
      out << "explained\n";
      out.flush();
      if (!out)
        append_app_log("tray", fmt::format("could not write {}: {}", marker->string(), std::strerror(errno)));
    }
  }
  shell.hide_window();
  return std::string("null");
}

CommandResult helper_path(const CommandArgs& args, Shell& shell) {
  std::string name = args.text("name");
  auto found = locate_helper_program(name, shell.resource_dir());
  if (!found) return page_error(found.error());
  return nlohmann::json(*found).dump();
}

CommandResult first_run_on_screen_command(const CommandArgs& args, Shell&) {
  first_run_showing = args.boolean("showing");
  return std::string("null");
}

CommandResult quit_app(const CommandArgs&, Shell& shell) {
  quit_application(shell);
  return std::string("null");
}

}  // namespace

const CommandTable& shell_command_table() {
  static const CommandTable table = {
      {"first_run_on_screen", {Runs::direct, first_run_on_screen_command}},
      {"helper_path", {Runs::direct, helper_path}},
      {"quit_app", {Runs::direct, quit_app}},
      {"window_close_keep_running", {Runs::direct, window_close_keep_running}},
  };
  return table;
}

}  // namespace tavrin::desktop
