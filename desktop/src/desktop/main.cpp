// The desktop application `quobel`: fixes the vault of this process, moves into its agent
// folder, makes sure one primary copy runs, then shows the window and runs the event loop.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "build_info.h"
#include "decisions/using_the_app/edition.h"
#include "desktop/account/data_session.h"
#include "desktop/app_log.h"
#include "desktop/app_paths.h"
#include "desktop/app_threads.h"
#include "desktop/command_table.h"
#include "desktop/daemon_supervisor.h"
#include "desktop/gtk_shell.h"
#include "desktop/install_prompts.h"
#include "desktop/local_socket.h"
#include "desktop/page_server.h"
#include "desktop/progress_forwarder.h"
#include "desktop/shell.h"
#include "desktop/shell_commands.h"
#include "desktop/single_instance.h"
#include "desktop/tray.h"
#include "desktop/updates.h"
#include "desktop/vault_windows.h"
#include "platform/agent_sandbox.h"

namespace fs = std::filesystem;
using namespace tavrin::desktop;

namespace {

// Removes files an update left beside the executable (".old-<digits>").
void remove_update_leftovers() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return;
  for (const auto& entry : fs::directory_iterator(exe.parent_path(), ec)) {
    std::string name = entry.path().filename().string();
    if (!path_has_old_copy_marker(name)) continue;
    std::error_code rm;
    if (fs::remove(entry.path(), rm))
      append_app_log("update", fmt::format("removed {}, left by an update", name));
    else if (rm)
      append_app_log("update", fmt::format("{} is still in use; left for the next launch", name));
  }
}

bool serves_quit_socket = false;

// The sockets go with the process: a file left behind would name a copy that is gone.
void remove_own_sockets() {
  if (auto control = control_socket_path(::getpid())) ::unlink(control->c_str());
  if (auto dir = runtime_socket_dir(); dir && serves_quit_socket)
    ::unlink((*dir / quit_event_name()).c_str());
}

// The set-up hook: once on the main thread, after the window exists.
void setup_app(Shell& shell, bool names_vault, bool page_server) {
  install_quit_triggers(shell, &quit_application, &remove_own_sockets);
  bool primary = !startup_vault().has_value();
  if (primary) roll_app_log();
  append_app_log("build",
                 fmt::format("[{}-build {:.8} {}]",
                             tavrin::decisions::edition_info(tavrin::decisions::kThisEdition).command_name,
                             tavrin::build_commit(), tavrin::build_branch()));
  if (primary) remove_update_leftovers();
  prepare_main_window(shell);
  install_progress_forwarder(shell);
  if (!names_vault) serves_quit_socket = start_quit_listener(shell);
  start_control_socket(shell);
  if (page_server) {
    auto url = start_page_server(app_command_table(), shell);
    if (url) {
      std::printf("page-server %s\n", url->c_str());
      std::fflush(stdout);
    } else {
      append_app_log("window", "could not start the page server");
    }
  }
  write_own_window_record(shell.native_window_id());
  // Every copy: each vault window's service needs the account's session too.
  account::start_data_session_loop();
  if (!primary) {
    append_app_log("windows", fmt::format("vault window for {}", current_vault_dir().string()));
    start_daemon_supervisor(shell);
    return;
  }
  start_restore_vault_windows();
  start_install_prompt_raiser();
  store_update_item(setup_updates(shell));
  start_update_gate(shell);
  install_tray(shell);
  set_tray_check(&tray_shown);
  (void)tray_shown();  // says at once when there is no tray host
  start_daemon_supervisor(shell);
}

}  // namespace

int main(int argc, char** argv) {
  // The agents' sandbox starts through this program: nothing else runs in that form.
  if (const auto launched = tavrin::platform::sandbox_launcher_main(argc, argv)) return *launched;
  std::vector<std::string> args;
  bool page_server = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--page-server")
      page_server = true;
    else
      args.emplace_back(argv[i]);
  }
  set_startup_vault(read_vault_override(args));
  fix_default_vault_variable();
  set_log_vault(startup_vault());
  enter_agent_folder();
  bool names_vault = has_vault_argument(args);
  if (!names_vault) single_instance_guard();

  if (!init_gtk(&argc, &argv)) {
    std::fprintf(stderr, "quobel: cannot open a display\n");
    return 101;
  }
  GtkShellOptions options;
  options.commands = &app_command_table();
  options.setup = [names_vault, page_server](Shell& shell) { setup_app(shell, names_vault, page_server); };
  int code = run_gtk_shell(options);
  // The loop has ended: the threads beside it stop before the process does.
  stop_progress_forwarder();
  app_threads().stop();
  remove_own_sockets();
  return code;
}
