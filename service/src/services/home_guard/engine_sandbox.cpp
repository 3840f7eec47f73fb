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

// The doors of `session` (kRunsDoors: the runs without a session of their own), opened now
// where they are not yet: the engine's proxies, the API's relay once the API listens (for a
// session only: a run without one calls no API), and Ollama's when the engine goes through the
// server this service found. A door that cannot be opened is said in the log; its bridge inside
// then reaches nothing.
client::SandboxNetworkFacts service_network_facts(const std::optional<models::AppConfig>& config,
                                                  std::string_view session,
                                                  std::optional<models::AgentHarnessKind> engine) {
  utils::SessionDoors& doors = utils::SessionDoors::of_this_program();
  utils::SessionDoorsAsked asked;
  asked.engine = engine.value_or(config ? config->agent_harness : models::AgentHarnessKind::claude);
  if (session != utils::kRunsDoors) asked.api = doors.api_port();
  const bool through_ollama = config && (config->claude_backend == models::ClaudeBackend::ollama_local ||
                                         config->claude_backend == models::ClaudeBackend::ollama_cloud);
  if (through_ollama) asked.ollama = doors.ollama_port();
  return utils::session_network_facts(session, asked);
}

std::optional<models::AppConfig> loaded_config() {
  auto loaded = load_app_config();
  if (!loaded) return std::nullopt;
  return std::move(*loaded);
}

}  // namespace

client::SandboxFacts service_sandbox_facts(std::string_view session,
                                           std::optional<models::AgentHarnessKind> engine) {
  client::SandboxFacts facts = client::login_sandbox_facts(home_folder_text(), former_closed_folders_file());
  facts.node_runtime = node_runtime_root_dir();
  facts.engine_homes = app_engine_homes();
  facts.person_engines = person_engine_folders();
  const std::filesystem::path exports = utils::brand_scratch_dir() / "exports";
  if (!utils::create_private_dirs(exports)) facts.exports = exports;
  const std::optional<models::AppConfig> config = loaded_config();
  if (config && !config->tavrin_path.empty()) facts.vault = models::app_config_vault_dir(*config);
  facts.round_space_bytes = models::round_layer_bytes(config.value_or(models::AppConfig{}));
  facts.network = service_network_facts(config, session.empty() ? utils::kRunsDoors : session, engine);
  return facts;
}

void open_session_doors(std::string_view session, std::optional<models::AgentHarnessKind> engine) {
  service_network_facts(loaded_config(), session, engine);
}

void close_session_doors(std::string_view session) {
  utils::SessionDoors::of_this_program().close_session(session);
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
