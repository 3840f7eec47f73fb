#include "services/home_guard/engine_sandbox.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/log.h"
#include "models/derived_settings.h"
#include "services/config_service.h"
#include "services/home_guard/engine_homes.h"
#include "services/home_guard/scope.h"
#include "services/node_runtime/node_runtime.h"
#include "utils/doors/session_doors.h"
#include "utils/files/service_folders.h"

namespace tavrin::services {

namespace {

constexpr std::string_view kLog = "tavrin::services::engine_sandbox";

// The doors of this service's sessions, opened now where they are not yet: the engine's proxies,
// the API's relay once the API listens, and Ollama's when the engine goes through the server
// this service found. A door that cannot be opened is said in the log; its bridge inside then
// reaches nothing.
client::SandboxNetworkFacts service_network_facts(const std::optional<models::AppConfig>& config) {
  client::SandboxNetworkFacts facts =
      utils::engine_network_facts(config ? config->agent_harness : models::AgentHarnessKind::claude);
  if (facts.doors.empty()) return facts;
  utils::SessionDoors& doors = utils::SessionDoors::of_this_program();
  auto said = [](std::string_view door, const Result<void>& opened) {
    if (!opened)
      TV_WARN(kLog, "the sessions' door {} cannot be opened: {}", door, opened.error().to_string());
    return opened.has_value();
  };
  if (const auto api = doors.api_port(); api && said(client::kApiDoor, doors.relay(client::kApiDoor, *api)))
    facts.api_port = api;
  const bool through_ollama = config && (config->claude_backend == models::ClaudeBackend::ollama_local ||
                                         config->claude_backend == models::ClaudeBackend::ollama_cloud);
  if (const auto ollama = doors.ollama_port();
      through_ollama && ollama && said(client::kOllamaDoor, doors.relay(client::kOllamaDoor, *ollama)))
    facts.ollama_port = ollama;
  return facts;
}

}  // namespace

client::SandboxFacts service_sandbox_facts() {
  client::SandboxFacts facts = client::login_sandbox_facts(home_folder_text(), former_closed_folders_file());
  facts.node_runtime = node_runtime_root_dir();
  facts.engine_homes = app_engine_homes();
  facts.person_engines = person_engine_folders();
  const std::filesystem::path exports = utils::brand_scratch_dir() / "exports";
  if (!utils::create_private_dirs(exports)) facts.exports = exports;
  auto loaded = load_app_config();
  std::optional<models::AppConfig> config;
  if (loaded) config = std::move(*loaded);
  if (config && !config->tavrin_path.empty()) facts.vault = models::app_config_vault_dir(*config);
  facts.round_space_bytes = models::round_layer_bytes(config.value_or(models::AppConfig{}));
  facts.network = service_network_facts(config);
  return facts;
}

void open_session_doors() {
  auto loaded = load_app_config();
  std::optional<models::AppConfig> config;
  if (loaded) config = std::move(*loaded);
  service_network_facts(config);
}

Result<std::vector<std::string>> sandboxed_run_argv(client::SandboxedRun run,
                                                    const std::vector<std::string>& argv,
                                                    const std::filesystem::path& folder,
                                                    std::string_view what,
                                                    const std::vector<std::filesystem::path>& own_places,
                                                    std::optional<client::EngineHomeUse> engine_home) {
  // A program that is not there fails as a start would, before any sandbox is made.
  if (!argv.empty() && argv.front().find('/') != std::string::npos &&
      ::access(argv.front().c_str(), X_OK) != 0)
    return fail(ErrorKind::not_found, std::strerror(errno));
  client::SandboxRequest request;
  request.run = run;
  request.working_folder = folder;
  if (request.working_folder.empty()) {
    std::error_code ec;
    request.working_folder = std::filesystem::current_path(ec);
    if (ec) request.working_folder = "/";
  }
  request.own_places = own_places;
  request.engine_home = engine_home;
  // An engine starts with the sign-in the app holds.
  if (run == client::SandboxedRun::engine_run) settle_engine_sign_in();
  if (!argv.empty() && argv.front().starts_with('/')) request.program = argv.front();
  auto command = client::sandboxed_command(request, service_sandbox_facts(), argv);
  if (command) return command;
  // The whole reason in one message: callers show the outermost one.
  std::string reason = command.error().root_cause();
  return fail(ErrorKind::unavailable,
              fmt::format("the agents' sandbox cannot run here, so {} was not run: {}", what, reason));
}

}  // namespace tavrin::services
