/*
 * Opens an agent session for a person in the working folder and returns its name. The configured
 * harness decides the path: Codex is handed to its own starter, while Claude Code gets a tmux
 * session into which a launch line is sent. Failures come back as error results, and the outer
 * function retries only those of kind busy, under a name made from a later second.
 */
#include "integrations/agents/interactive_session.h"

#include <fmt/format.h>

#include "base/log.h"
#include "client/engine_homes.h"
#include "integrations/agents/agent_cli.h"
#include "integrations/agents/claude_files.h"
#include "integrations/agents/codex_round.h"
#include "integrations/agents/pane_io.h"
#include "integrations/agents/session_names.h"
#include "integrations/agents/tmux_program.h"
#include "integrations/ollama/port_discovery.h"
#include "integrations/ollama/sidecar.h"
#include "services/agent_command/command_text.h"
#include "services/agent_command/session_launch.h"
#include "services/agent_command/session_settings.h"
#include "services/config_service.h"

namespace tavrin::integrations::agents {

namespace {

constexpr std::string_view kLog = "tavrin::integrations::agents::interactive_session";
// Two sessions asked for in one second (a double click) share a name; the later one moves on a
// second, further where a name of an ended session's unswept repository stands in the way.
constexpr int kNameAttempts = 64;

Result<std::string> start_named_session(const std::string& claude_program,
                                        const std::filesystem::path& working_folder,
                                        const std::string& name) {
  // A configuration that cannot be loaded leads to the Claude Code path, not to an error.
  auto config = services::load_app_config();
  if (config && config->agent_harness == models::AgentHarnessKind::codex)
    return start_codex_round_session(name, "", working_folder, std::nullopt, false);

  // Checked before the tmux session is created, so an unfinished setup leaves no session behind.
  if (auto gap = claude_onboarding_gap())
    return fail(
        fmt::format("Claude Code has not finished its own first-run setup ({}). Open Terminal, run `claude` "
                    "once, and answer its questions.",
                    *gap));
  auto tmux = resolve_tmux_program();
  if (!tmux) return fail(std::move(tmux.error()));
  // The error is passed on unchanged because the caller needs its kind to tell a taken name from
  // other failures.
  if (auto created =
          new_round_tmux_session(*tmux, name, working_folder.string(), client::SandboxedRun::person_session,
                                 models::AgentHarnessKind::claude);
      !created)
    return fail(std::move(created.error()));

  const auto settings = services::prepare_claude_session_settings("", true);
  const std::string program = locate_claude_cli_cached(claude_program);

  services::SessionLaunch launch;
  // The bare program is what runs if the configuration cannot be loaded below; otherwise the built
  // launch replaces it.
  launch.argv = {program};
  config = services::load_app_config();
  if (config) {
    services::ClaudeLaunchSpec spec;
    spec.program = program;
    // The settings travel in two forms: as text in the spec and as separate words given to the
    // launch builder.
    spec.extra_args = settings.line;
    spec.ollama_model = config->claude_ollama_model;
    spec.swiftlm_model = config->claude_swiftlm_model;
    if (auto ollama = ollama::ollama_bundled_binary_path()) spec.ollama_program = ollama->string();
    spec.ollama_port = ollama::ollama_resolve_port().value_or(services::kDefaultOllamaPort);
    spec.backend = config->claude_backend;
    auto words = services::claude_interactive_launch(spec, settings.argv);
    if (!words) return fail(std::move(words.error()));
    launch = std::move(*words);
    // The logged text is rendered separately from the spec; what gets sent is the launch itself.
    TV_DEBUG(kLog, "Interactive command: {}", services::claude_interactive_command(spec));
  }
  // Set after the block above, because assigning the built launch replaces the whole struct and
  // would discard these two fields.
  launch.env = agent_session_path_value(client::EngineHomeKind::attended);
  launch.path_prefix = agent_path_prefix(program);
  if (auto sent = send_launch_line(*tmux, name, launch); !sent) return fail(std::move(sent.error()));

  TV_INFO(kLog, "\u2713 interactive session started: {}", name);
  return name;
}

}  // namespace

Result<std::string> start_interactive_session(const std::string& claude_program,
                                              const std::filesystem::path& working_folder) {
  // Read once, so successive attempts step through consecutive seconds even if a start takes long.
  const std::int64_t at = unix_seconds_now();
  // Has no condition because the return inside ends it: with a start time of 1000, names for 1000
  // to 1063 are tried, and the 64th result is returned even if it is busy.
  for (int attempt = 0;; ++attempt) {
    const std::string name = round_session_name("yours", working_folder, at + attempt);
    auto started = start_named_session(claude_program, working_folder, name);
    // Only the multiplexer's creation fails busy, before anything of the session's is made.
    if (started || !started.error().is(ErrorKind::busy) || attempt + 1 == kNameAttempts) return started;
    TV_INFO(kLog, "Session name {} taken; trying the next", name);
  }
}

}  // namespace tavrin::integrations::agents
