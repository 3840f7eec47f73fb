/*
 * Starts an agent in a tmux session of its own, with a prompt that also tells it which tools to
 * use and how to signal its end. The vault's guard is applied first, then the configured harness
 * decides the path: Codex is started by one call, while for Claude Code the session is created,
 * the launch put together and its line sent as separate steps. Everything tied to the session,
 * such as the sentinel path, follows from its name, so it is worked out only for a name that is
 * being tried or has been secured.
 */
#include "integrations/agents/round_launch.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cerrno>
#include <chrono>
#include <stdexcept>

#include "base/log.h"
#include "base/random.h"
#include "client/engine_homes.h"
#include "codec/json_read.h"
#include "decisions/mcp_tools/tool_groups.h"
#include "integrations/agents/agent_cli.h"
#include "integrations/agents/claude_files.h"
#include "integrations/agents/codex_round.h"
#include "integrations/agents/pane_io.h"
#include "integrations/agents/session_names.h"
#include "integrations/agents/tmux_program.h"
#include "integrations/agents/transcripts.h"
#include "integrations/ollama/port_discovery.h"
#include "integrations/ollama/sidecar.h"
#include "services/agent_command/command_text.h"
#include "services/agent_command/session_launch.h"
#include "services/agent_command/session_settings.h"
#include "services/config_service.h"
#include "services/home_guard/install.h"
#include "text/truncate.h"
#include "utils/app_names.h"
#include "utils/files/file_io.h"

namespace tavrin::integrations::agents {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
constexpr std::string_view kLog = "tavrin::integrations::agents::round_launch";
// The one kind treated as attended: it runs in the person's kind of sandbox and engine home,
// without the unattended hooks and variable.
constexpr std::string_view kTroubleshoot = "troubleshoot";
// Two launches of one kind in one second share a name; the later one moves on a second. A name
// also stays taken until its session's repository is swept, well after it ended, so a clock that
// comes back to seconds already used (a restart under a corrected clock) moves on further.
constexpr int kNameAttempts = 64;
// Bounds what is read of a settings file, here 1 MiB. A file whose text can't be had is refused,
// not skipped.
constexpr std::size_t kVaultSettingsLimit = 1024 * 1024;

std::string tool_section() {
  // Both groups are constants of the build. The sentence on entity tools is left out when their
  // group is the withheld one, so the prompt doesn't point at tools the agent isn't offered.
  const bool entity_sentence = decisions::kEntityToolGroup != decisions::kWithheldToolGroup;
  return fmt::format(
      "### Inspecting the vault\n"
      "Two of the app's tools (commands: `<app> tool <name> \u2026`), and they answer different questions:\n"
      "- `explore_path` \u2014 *what is in here*: directory shape to a given depth, sizes and mtimes. The "
      "`ls -la` "
      "case.\n"
      "- `find_vault_files` \u2014 *where are all the X*: recursive, no depth limit, filename glob (`name: "
      "\"*.md\"`) "
      "and/or path substring (`path_contains: \"/questions/\"`). The `find -name` / `-path` case.\n"
      "{}Read file CONTENTS with the Read tool as usual.\n"
      "Prefer all of these over `find`/`ls`. The app's command is pre-allowed in this vault, so it runs "
      "where other "
      "shell commands are gated \u2014 on a local-model backend `--permission-mode auto` cannot classify "
      "shell "
      "commands and denies them, so a run built on `find`/`ls` stalls where one built on these proceeds. "
      "They also "
      "reach FDA-protected locations (external drives, the Photos library) that a shell command in this "
      "session "
      "cannot.",
      entity_sentence
          ? "`list_people_entities` / `list_places_entities` / `list_group_entities` answer for those "
            "entity types directly, already summarised. "
          : "");
}

// Gives the agent two ways to report its end: the app's own command, or touching the sentinel
// file, whose mere existence counts as the signal.
std::string completion_instruction(std::string_view sentinel) {
  return fmt::format(
      "---\n"
      "When you have COMPLETELY finished all work for this run \u2014 every file written, every question "
      "asked "
      "\u2014 signal that you are done. Do this once, as your very last action, after everything else.\n"
      "\n"
      "Preferred: run `{} tool signal_run_complete` (no arguments).\n"
      "\n"
      "Only if that command is unavailable, run exactly:\n"
      "\n"
      "    touch '{}'\n"
      "\n"
      "This lets {} detect that the run finished and clean up the background session.",
      utils::kServiceExecutableName, sentinel, utils::app_name());
}

// The name is taken: new_round_tmux_session says so by the error's kind.
bool is_duplicate_session(const Error& error) {
  return error.is(ErrorKind::busy);
}

// Whether any hook of a settings document runs a command other than `own`.
bool has_foreign_command_hook(const json& settings, const std::string& own) {
  // Walks the settings as hooks, then event, then group, then the group's own hooks. The event's
  // name plays no part, so a foreign command counts under any of them.
  const auto hooks = settings.find("hooks");
  if (hooks == settings.end() || !hooks->is_object()) return false;
  for (const auto& [event, groups] : hooks->items()) {
    if (!groups.is_array()) continue;
    for (const auto& group : groups) {
      if (!group.is_object() || !group.contains("hooks") || !group["hooks"].is_array()) continue;
      for (const auto& hook : group["hooks"]) {
        if (!hook.is_object()) continue;
        // An entry with a "command" but no "type" counts as a command hook too.
        const bool command = (hook.contains("type") && hook["type"] == "command") || hook.contains("command");
        // Only the exact text of the app's command is let through; the same command with an extra
        // argument is foreign.
        if (command && !(hook.contains("command") && hook["command"] == own)) return true;
      }
    }
  }
  return false;
}

}  // namespace

// The completion text comes last because it asks for the very last action. The prompt is passed as
// an argument and not as the format, so braces in it stay as they are.
std::string full_round_prompt(std::string_view prompt, std::string_view sentinel) {
  return fmt::format("{}\n\n{}\n\n{}", prompt, tool_section(), completion_instruction(sentinel));
}

// Returns the refusal text for the first file that fails, or none when both files are absent or
// pass.
std::optional<std::string> foreign_vault_hook(const fs::path& vault) {
  const auto own = services::never_read_hook_command();
  for (std::string_view name : {"settings.json", "settings.local.json"}) {
    const fs::path file = vault / ".claude" / name;
    std::error_code ec;
    // Looks at the entry itself and doesn't follow links. A link to a missing file therefore
    // counts as present, can't be read and is refused.
    if (fs::symlink_status(file, ec).type() == fs::file_type::not_found) continue;
    // A file Claude Code would read but we cannot judge is refused like a planted hook.
    auto text = utils::file_io::read_text(file, kVaultSettingsLimit);
    // Text that doesn't parse becomes null, which is no object, so it is refused below. A plain {}
    // is judged and passes, having no hooks.
    const json settings = text ? codec::parse_json(*text).value_or(json()) : json();
    const bool judged = text && settings.is_object();
    // Without the guard's own command every command hook counts as foreign.
    if (!judged || has_foreign_command_hook(settings, own ? *own : std::string()))
      return fmt::format(
          "the vault's agent settings carry command hooks the app did not write ({}); the round was not "
          "started",
          file.string());
  }
  return std::nullopt;
}

std::string new_session_uuid() {
  return random_uuid_v4();
}

// Returns the name the session really got, which may be later than the first one tried. Callers
// have to use this name and not work it out themselves.
Result<std::string> start_round_session(const std::string& claude_program, const std::string& kind,
                                        const std::string& prompt, const fs::path& vault) {
  // Stays fixed while names are tried, and each new name adds the attempt's number. With a start
  // at 1000 the names stand for 1000, 1001 and so on up to 1063, the 64th and last.
  const std::int64_t started = unix_seconds_now();
  std::string name = round_session_name(kind, vault, started);

  // Comes before the harness is chosen, so neither agent is started in a vault where the guard
  // could not be applied.
  if (auto guarded = services::apply_never_read_guard(vault); !guarded)
    return fail(std::move(guarded.error()).context(std::string(kGuardRefusal)));

  // Takes the name as an argument because the name can change between attempts. No path becomes an
  // empty string.
  auto sentinel_for = [](const std::string& session) {
    const auto path = completion_sentinel_path(session);
    return path ? path->string() : std::string();
  };

  auto config = services::load_app_config();
  // A configuration that can't be loaded doesn't stop the launch; it goes on with Claude Code.
  if (config && config->agent_harness == models::AgentHarnessKind::codex) {
    // The prompt carries the sentinel's path and the path follows the name, so both are made anew
    // on each attempt.
    for (int attempt = 1;; ++attempt) {
      // The session's own folder, where its sentinel goes, is bound writable in its sandbox only.
      const auto sentinel = session_own_dir(name) ? completion_sentinel_path(name) : std::nullopt;
      auto started_codex = start_codex_round_session(name, full_round_prompt(prompt, sentinel_for(name)),
                                                     vault, sentinel, kind != kTroubleshoot);
      // Success, an error other than a taken name, and the last attempt all leave here with the
      // result as it is.
      if (started_codex || !is_duplicate_session(started_codex.error()) || attempt == kNameAttempts)
        return started_codex;
      name = round_session_name(kind, vault, started + attempt);
      TV_INFO(kLog, "Session name taken; trying {}", name);
    }
  }
  // Claude Code runs the hooks of these files; Codex reads neither.
  if (auto planted = foreign_vault_hook(vault)) return fail(*planted);

  if (auto gap = claude_onboarding_gap())
    return fail(
        fmt::format("Claude Code has not finished its own first-run setup ({}). A session started now would "
                    "stop on its theme picker inside tmux, invisibly. Open Terminal, run `claude` once, and "
                    "answer its questions.",
                    *gap));

  TV_INFO(kLog, "Creating tmux session: {}", name);
  TV_DEBUG(kLog, "  Working directory: {}", vault.string());
  const std::string program = locate_claude_cli_cached(claude_program);
  TV_DEBUG(kLog, "  Claude path: {}", program);

  auto tmux = resolve_tmux_program();
  if (!tmux) return fail(std::move(tmux.error()));

  // Creates the session only, with no agent in it yet. A taken name thus costs nothing but another
  // try, and the prompt can wait until the name is settled.
  for (int attempt = 1;; ++attempt) {
    auto created = new_round_tmux_session(
        *tmux, name, vault.string(),
        kind != kTroubleshoot ? client::SandboxedRun::round : client::SandboxedRun::person_session,
        models::AgentHarnessKind::claude);
    if (created) break;
    if (!is_duplicate_session(created.error()) || attempt == kNameAttempts)
      return fail(std::move(created.error()));
    name = round_session_name(kind, vault, started + attempt);
    TV_INFO(kLog, "Session name taken; trying {}", name);
  }
  // Must stay after the loop: worked out earlier, it could name the marker of another session.
  const std::string sentinel = sentinel_for(name);
  const std::string full_prompt = full_round_prompt(prompt, sentinel);

  const bool unattended = kind != kTroubleshoot;
  const std::string hooks = unattended ? unattended_permission_hook_settings("") : std::string();
  // Chosen here and handed to the agent, so the transcript record can be written before the agent
  // has started.
  const std::string session_id = new_session_uuid();
  auto settings = services::prepare_claude_session_settings(hooks, true);
  std::vector<std::string> extra = std::move(settings.argv);
  // The options exist in two forms, as a list for the launch and as text in `spec.extra_args`. An
  // option added to one has to be added to the other, as the session id is.
  extra.insert(extra.end(), {"--session-id", session_id});

  services::ClaudeLaunchSpec spec;
  // The command text needs the prompt quoted for the shell, while claude_round_launch is also
  // given it unquoted.
  spec.quoted_prompt = services::shell_single_quote(full_prompt, true);
  spec.program = program;
  // Stands only when the configuration can't be loaded; otherwise the configured mode replaces it
  // below.
  spec.permission_mode = "auto";
  spec.extra_args = settings.line + services::session_id_argument(session_id);
  config = services::load_app_config();
  if (config) {
    if (config->claude_backend != models::ClaudeBackend::anthropic) {
      // Indexed by the enum's value, so the names have to keep the order of ClaudeBackend, and a
      // new backend needs its entry here. They serve the log line only.
      constexpr std::string_view kVariants[] = {"Anthropic", "OllamaLocal", "OllamaCloud", "SwiftlmLocal"};
      TV_INFO(kLog, "Launching Claude Code via {} (ollama_model={:?}, swiftlm_model={:?})",
              kVariants[static_cast<int>(config->claude_backend)], config->claude_ollama_model,
              config->claude_swiftlm_model);
    }
    spec.ollama_model = config->claude_ollama_model;
    spec.swiftlm_model = config->claude_swiftlm_model;
    if (auto ollama = ollama::ollama_bundled_binary_path()) spec.ollama_program = ollama->string();
    spec.permission_mode = services::dreamer_permission_mode_or_auto(*config);
    // Without a discovered port the default one is used, so the launch doesn't fail over it here.
    spec.ollama_port = ollama::ollama_resolve_port().value_or(services::kDefaultOllamaPort);
    spec.backend = config->claude_backend;
  }
  auto launch = services::claude_round_launch(spec, full_prompt, extra);
  if (!launch) return fail(std::move(launch.error()));
  // This command text is made for the log alone and cut to 100 bytes; what goes to tmux is
  // `launch`.
  TV_DEBUG(kLog, "Sending command to tmux: {}",
           text::prefix_within_bytes(services::claude_round_command(spec), 100));

  launch->path_prefix = agent_path_prefix(program);
  services::EnvPairs env = agent_session_path_value(kind != kTroubleshoot ? client::EngineHomeKind::round
                                                                          : client::EngineHomeKind::attended);
  if (unattended) env.emplace_back("TV_UNATTENDED_SESSION", "1");
  // The completion command in the prompt takes no arguments, so the marker's path travels in the
  // session's environment.
  env.emplace_back("TV_COMPLETION_SENTINEL", sentinel);
  // Replaces the launch's variables as a whole. A further one has to go into `env` before this
  // line, or it must be set after it.
  launch->env = std::move(env);

  // Before the agent starts: a round that ends at once has its record to keep its log by.
  save_transcript_record(name, TranscriptRecord{"claude", session_id, std::nullopt, std::nullopt});
  if (auto sent = send_launch_line(*tmux, name, *launch); !sent) return fail(std::move(sent.error()));

  TV_INFO(kLog, "\u2713 Claude session spawned: '{}' (attach with: '{}' attach -t {})", name, *tmux, name);
  TV_INFO(kLog, "  Prompt: {}", text::prefix_within_bytes(full_prompt, 100));
  return name;
}

}  // namespace tavrin::integrations::agents
