#include "client/agent_sandbox.h"

#include "base/log.h"
#include "client/closed_folders.h"
#include "client/person_stamp.h"

namespace tavrin::client {

namespace {
constexpr std::string_view kLog = "tavrin::client::agent_sandbox";
}  // namespace

platform::AgentSandbox agent_session_sandbox(const std::filesystem::path& closed_folders_file,
                                             std::string_view home) {
  platform::AgentSandbox sandbox;
  sandbox.program = platform::bubblewrap_program();
  for (const std::string& entry : closed_folder_entries(closed_folders_file)) {
    const std::string folder = expand_home_entry(entry, home);
    if (!folder.empty()) sandbox.empty_folders.emplace_back(folder);
  }
  // Covered whatever the list says: an agent that read the key could stamp its own OK.
  if (auto made = private_folder(); !made)
    TV_WARN(kLog, "agent sandbox: the private folder could not be made ({}); it is covered once it exists",
            made.error().to_string());
  sandbox.empty_folders.push_back(person_stamp_key_path().parent_path());
  // The list itself sits where agents may write (the vault's ".quobel" when the app starts the
  // service): an agent that rewrote it would reopen the folders for every later session.
  sandbox.read_only_files.push_back(closed_folders_file);
  platform::close_login_secrets(sandbox);
  return sandbox;
}

Result<std::vector<std::string>> sandboxed_session_command(const platform::AgentSandbox& sandbox,
                                                           const std::filesystem::path& working_folder,
                                                           const std::vector<std::string>& shell,
                                                           SessionWatch watch) {
  auto runs = platform::make_read_only_files(sandbox);
  if (!runs)
    runs = fail(std::move(runs.error()).context("the list of closed folders cannot be kept from the agent"));
  else
    runs = platform::probe_agent_sandbox(sandbox, working_folder);
  if (runs) return platform::sandboxed_argv(sandbox, working_folder, shell);
  if (watch == SessionWatch::unattended)
    return fail(
        std::move(runs.error()).context("the agents' sandbox cannot run here, so the round was not started"));
  TV_WARN(kLog, "agent sandbox: it cannot run here ({}); the person's own session starts without it",
          runs.error().to_string());
  return shell;
}

}  // namespace tavrin::client
