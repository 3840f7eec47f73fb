#include "client/agent_sandbox.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>

#include "base/log.h"
#include "client/closed_folders.h"
#include "client/person_stamp.h"
#include "platform/host.h"

namespace tavrin::client {

namespace {
constexpr std::string_view kLog = "tavrin::client::agent_sandbox";

// The repository the session works in (the nearest ".git" folder on the way up): its .git seen
// through a folder of the session's own, its ".quobel" read-only. git outside runs in the vault
// too, and a setting, a hook or a file written from a round beside them would run there, outside
// the sandbox; the app reads its configuration from ".quobel".
void keep_git_settings(platform::AgentSandbox& sandbox, const std::filesystem::path& working_folder) {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::weakly_canonical(working_folder, ec);
  if (ec || !folder.is_absolute()) return;
  for (;; folder = folder.parent_path()) {
    const std::filesystem::path git = folder / ".git";
    if (std::filesystem::is_directory(std::filesystem::symlink_status(git, ec))) {
      sandbox.git_folder = git;
      if (std::filesystem::exists(folder / ".quobel", ec))
        sandbox.read_only_folders.push_back(folder / ".quobel");
      return;
    }
    if (folder == folder.root_path()) return;
  }
}

std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value != '/') return std::nullopt;
  return std::filesystem::path(value);
}

// The engines' own folders, writable inside: their sign-in, settings and sessions (~/.claude,
// ~/.claude.json, $CODEX_HOME), Claude Code's own install, update and cache folders, npm's cache
// and the browser automation's folder. The state folders are made (0700) when missing: else an
// engine could not make them on its first run inside.
void add_engine_folders(platform::AgentSandbox& sandbox, const std::filesystem::path& home) {
  const std::filesystem::path claude = absolute_env("CLAUDE_CONFIG_DIR").value_or(home / ".claude");
  const std::filesystem::path codex = absolute_env("CODEX_HOME").value_or(home / ".codex");
  const std::filesystem::path cache = absolute_env("XDG_CACHE_HOME").value_or(home / ".cache");
  const std::filesystem::path state = absolute_env("XDG_STATE_HOME").value_or(home / ".local" / "state");
  const std::filesystem::path data = platform::data_home();
  std::error_code ec;
  for (const std::filesystem::path& folder : {claude, codex, home / ".npm"})
    if (!std::filesystem::exists(std::filesystem::symlink_status(folder, ec)) &&
        std::filesystem::is_directory(folder.parent_path(), ec) && ::mkdir(folder.c_str(), 0700) != 0 &&
        errno != EEXIST)
      TV_WARN(kLog, "agent sandbox: could not make {}: {}", folder.string(), std::strerror(errno));
  for (const std::filesystem::path& place :
       {claude, home / ".claude.json", codex, data / "claude", state / "claude", cache / "claude",
        cache / "claude-cli-nodejs", home / ".npm", home / ".browser-automation"})
    sandbox.writable_folders.push_back(place);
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
  if (!home.empty()) add_engine_folders(sandbox, std::filesystem::path(home));
  // The configuration: read-only, and made when missing so that nothing inside can make it.
  if (const auto config = absolute_env("TV_CONFIG_DIR")) sandbox.read_only_folders.push_back(*config);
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
