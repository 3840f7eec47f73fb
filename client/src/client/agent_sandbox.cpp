#include "client/agent_sandbox.h"

#include <system_error>

#include "base/log.h"
#include "client/closed_folders.h"
#include "client/person_stamp.h"
#include "platform/host.h"

namespace tavrin::client {

namespace {
constexpr std::string_view kLog = "tavrin::client::agent_sandbox";

// The git settings and hooks of the repository the session works in (the nearest ".git" folder
// on the way up), read-only inside: git outside runs in the vault too, and a setting or a hook
// written from a round would run there, outside the sandbox.
void keep_git_settings(platform::AgentSandbox& sandbox, const std::filesystem::path& working_folder) {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::weakly_canonical(working_folder, ec);
  if (ec || !folder.is_absolute()) return;
  for (;; folder = folder.parent_path()) {
    const std::filesystem::path git = folder / ".git";
    if (std::filesystem::is_directory(std::filesystem::symlink_status(git, ec))) {
      for (const char* part : {"config", "hooks"})
        if (std::filesystem::exists(git / part, ec)) sandbox.read_only_files.push_back(git / part);
      return;
    }
    if (folder == folder.root_path()) return;
  }
}

}  // namespace

platform::AgentSandbox agent_session_sandbox(const std::filesystem::path& former_closed_folders_file,
                                             std::string_view home) {
  platform::AgentSandbox sandbox;
  sandbox.program = platform::bubblewrap_program();
  for (const std::string& entry :
       closed_folder_entries(settled_closed_folders_file(former_closed_folders_file))) {
    const std::string folder = expand_home_entry(entry, home);
    if (!folder.empty()) sandbox.empty_folders.emplace_back(folder);
  }
  // Covered whatever the list says: an agent that read the key could stamp its own OK, and the
  // list of closed folders lies beside it.
  if (auto made = private_folder(); !made)
    TV_WARN(kLog, "agent sandbox: the private folder could not be made ({}); it is covered once it exists",
            made.error().to_string());
  sandbox.empty_folders.push_back(person_stamp_key_path().parent_path());
  // The login keyring's files, whatever the person's list says.
  if (!home.empty()) sandbox.empty_folders.push_back(std::filesystem::path(home) / ".local/share/keyrings");
  sandbox.empty_folders.push_back(platform::data_home() / "keyrings");
  platform::close_login_secrets(sandbox);
  return sandbox;
}

Result<std::vector<std::string>> sandboxed_session_command(const platform::AgentSandbox& base,
                                                           const std::filesystem::path& working_folder,
                                                           const std::vector<std::string>& shell,
                                                           SessionWatch watch) {
  platform::AgentSandbox sandbox = base;
  sandbox.unattended = watch == SessionWatch::unattended;
  keep_git_settings(sandbox, working_folder);
  auto runs = platform::make_read_only_files(sandbox);
  if (!runs)
    runs =
        fail(std::move(runs.error()).context("a file the agents must not change cannot be kept from them"));
  else
    runs = platform::probe_agent_sandbox(sandbox, working_folder);
  if (runs) {
    if (const auto gap = platform::agent_sandbox_gap(sandbox)) {
      if (watch == SessionWatch::unattended)
        return fail(Error(ErrorKind::unavailable, *gap)
                        .context("the agents' sandbox cannot run here, so the round was not started"));
      TV_WARN(kLog, "agent sandbox: {}; the person's own session starts in it all the same", *gap);
    }
    return platform::sandboxed_argv(sandbox, working_folder, shell);
  }
  if (watch == SessionWatch::unattended)
    return fail(
        std::move(runs.error()).context("the agents' sandbox cannot run here, so the round was not started"));
  TV_WARN(kLog, "agent sandbox: it cannot run here ({}); the person's own session starts without it",
          runs.error().to_string());
  return shell;
}

}  // namespace tavrin::client
