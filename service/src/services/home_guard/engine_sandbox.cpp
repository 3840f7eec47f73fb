#include "services/home_guard/engine_sandbox.h"

#include <fmt/format.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "client/agent_sandbox.h"
#include "platform/program_lookup.h"
#include "services/home_guard/scope.h"

namespace tavrin::services {

platform::AgentSandbox service_agent_sandbox() {
  platform::AgentSandbox sandbox =
      client::agent_session_sandbox(former_closed_folders_file(), home_folder_text());
  // What the service runs outside comes from these; read-only inside, a round run as root cannot
  // change them either.
  for (std::filesystem::path& tree : platform::trusted_program_trees())
    sandbox.read_only_files.push_back(std::move(tree));
  return sandbox;
}

Result<std::vector<std::string>> sandboxed_engine_argv(const std::vector<std::string>& argv,
                                                       const std::filesystem::path& folder,
                                                       std::string_view what) {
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
