#include "cli/install_engine_command.h"

#include <fmt/format.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "cli/console_out.h"
#include "integrations/agents/agent_cli.h"
#include "platform/child_process.h"
#include "services/agent_command/command_text.h"
#include "services/home_guard/engine_homes.h"
#include "services/home_guard/engine_sandbox.h"
#include "services/node_runtime/node_install.h"
#include "services/node_runtime/node_runtime.h"
#include "utils/async/blocking_bridge.h"

namespace tavrin::cli {
namespace {

namespace fs = std::filesystem;

// npm install -g @openai/codex into the app's runtime when there is one (its npm, its bin folder
// first on PATH, its prefix), else with the machine's Node.js into the app's programs folder:
// never npm's own global folder, which lies on the person's PATH or is the system's.
platform::ChildSpec npm_install_spec() {
  platform::ChildSpec spec;
  std::string npm = "npm";
  if (auto runtime = services::app_node_runtime_dir()) {
    std::error_code ec;
    const fs::path own = services::npm_exe_in(*runtime);
    if (fs::is_regular_file(own, ec)) npm = own.string();
    const char* path = std::getenv("PATH");
    spec.env.emplace_back("PATH",
                          services::prepend_path_entry(path ? path : "", (*runtime / "bin").string(), false));
  } else if (auto homes = services::app_engine_homes()) {
    spec.env.emplace_back("npm_config_prefix", homes->programs.string());
  }
  for (auto& pair : services::node_runtime_env_vars()) spec.env.push_back(std::move(pair));
  spec.argv = {npm, "install", "-g", "@openai/codex"};
  spec.in = spec.out = spec.err = platform::Stream::inherit;
  return spec;
}

}  // namespace

std::string npm_exit_text(std::optional<int> exit_code, int signal) {
  if (!exit_code) return fmt::format("signal: {}", signal);
  if (*exit_code < 0) return fmt::format("exit code: {:#x}", static_cast<std::uint32_t>(*exit_code));
  return fmt::format("exit code: {}", *exit_code);
}

boost::asio::awaitable<int> run_install_engine(const InstallEngine& cmd) {
  if (cmd.engine != "codex") {
    put(stderr,
        fmt::format("install-engine: only `codex` is installed this way (asked for `{}`)\n", cmd.engine));
    co_return 2;
  }
  put(stdout, "Getting Node.js ready (needed to install Codex)…\n");
  auto node = co_await services::ensure_node_runtime();
  if (!node) {
    put(stderr, fmt::format("Could not get Node.js: {}\n", node.error().to_string()));
    co_return 1;
  }
  platform::ChildSpec spec = utils::run_blocking(npm_install_spec);
  // npm and what it installs come from the app's runtime, where rounds write: it runs in the
  // agents' sandbox, like the engine it installs.
  // npm installs into the app's runtime or programs folder, writable there.
  auto inside = utils::run_blocking([&spec] {
    return services::sandboxed_run_argv(client::SandboxedRun::package_install, spec.argv, {}, "npm");
  });
  if (!inside) {
    put(stderr, fmt::format("Could not run npm: {}\n", inside.error().to_string()));
    co_return 1;
  }
  spec.argv = std::move(*inside);
  put(stdout, "Installing Codex…\n");
  auto ran = utils::run_blocking([&spec] { return platform::run_child(spec); });
  if (!ran) {
    put(stderr, fmt::format("Could not run npm: {}\n", ran.error().to_string()));
    co_return 1;
  }
  if (!ran->success()) {
    put(stderr, fmt::format("npm exited {}\n", npm_exit_text(ran->exit_code, ran->signal)));
    // A signal leaves no exit code of npm's to pass on.
    co_return ran->exit_code.value_or(1);
  }
  auto codex =
      utils::run_blocking([] { return integrations::agents::resolve_agent_cli_executable("codex"); });
  if (!codex) {
    put(stderr, "npm finished, but Codex was not found afterwards.\n");
    co_return 1;
  }
  put(stdout, fmt::format("Codex is installed: {}\n", *codex));
  co_return 0;
}

}  // namespace tavrin::cli
