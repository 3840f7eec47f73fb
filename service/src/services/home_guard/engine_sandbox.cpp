#include "services/home_guard/engine_sandbox.h"

#include <fmt/format.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "client/agent_sandbox.h"
#include "models/derived_settings.h"
#include "platform/program_lookup.h"
#include "services/config_service.h"
#include "services/home_guard/scope.h"
#include "services/node_runtime/node_runtime.h"
#include "utils/files/service_folders.h"

namespace tavrin::services {

platform::AgentSandbox service_agent_sandbox() {
  platform::AgentSandbox sandbox =
      client::agent_session_sandbox(former_closed_folders_file(), home_folder_text());
  // What the service runs outside comes from these; read-only inside, a round run as root cannot
  // change them either.
  for (std::filesystem::path& tree : platform::trusted_program_trees())
    sandbox.read_only_files.push_back(std::move(tree));
  // The app's Node.js, where npm installs and updates Codex: the engine's own install folder.
  if (auto node = node_runtime_root_dir()) sandbox.writable_folders.push_back(std::move(*node));
  // Where the tools put the originals a round exports (made when missing: it is bound only when
  // it exists); nothing outside runs or reads what lies there.
  const std::filesystem::path exports = utils::brand_scratch_dir() / "exports";
  if (!utils::create_private_dirs(exports)) sandbox.writable_folders.push_back(exports);
  // The vault's ".quobel", where the app keeps its configuration: read-only, made when missing
  // so that no round can make one for the app's next start.
  if (auto config = load_app_config(); config && !config->tavrin_path.empty()) {
    const std::filesystem::path vault = models::app_config_vault_dir(*config);
    std::error_code ec;
    if (!vault.empty() && std::filesystem::is_directory(vault, ec))
      sandbox.read_only_folders.push_back(vault / ".quobel");
  }
  return sandbox;
}

Result<std::vector<std::string>> sandboxed_engine_argv(const std::vector<std::string>& argv,
                                                       const std::filesystem::path& folder,
                                                       std::string_view what,
                                                       const std::vector<std::filesystem::path>& writable) {
  // A program that is not there fails as a start would, before any sandbox is made.
  if (!argv.empty() && argv.front().find('/') != std::string::npos &&
      ::access(argv.front().c_str(), X_OK) != 0)
    return fail(ErrorKind::not_found, std::strerror(errno));
  std::filesystem::path start = folder;
  if (start.empty()) {
    std::error_code ec;
    start = std::filesystem::current_path(ec);
    if (ec) start = "/";
  }
  platform::AgentSandbox sandbox = service_agent_sandbox();
  sandbox.writable_folders.insert(sandbox.writable_folders.end(), writable.begin(), writable.end());
  // The program's own folder stays in sight when it lies in a private folder (/tmp), unless it is
  // one the service takes programs from, which must stay read-only inside.
  if (!argv.empty() && argv.front().starts_with('/')) {
    std::error_code ec;
    const std::filesystem::path real =
        std::filesystem::weakly_canonical(std::filesystem::path(argv.front()).parent_path(), ec);
    bool trusted = false;
    for (const std::filesystem::path& tree : platform::trusted_program_trees()) {
      const auto rel = real.lexically_relative(tree);
      trusted = trusted || (!rel.empty() && *rel.begin() != "..");
    }
    if (!ec && !trusted) sandbox.work_folders.push_back(real);
  }
  auto command = client::sandboxed_session_command(sandbox, start, argv, client::SessionWatch::unattended);
  if (command) return command;
  // The whole reason in one message: callers show the outermost one.
  std::string reason = command.error().root_cause();
  return fail(ErrorKind::unavailable,
              fmt::format("the agents' sandbox cannot run here, so {} was not run: {}", what, reason));
}

}  // namespace tavrin::services
