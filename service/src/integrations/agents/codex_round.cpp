/*
 * Builds and launches a Codex session in tmux. The start first refuses if Codex is missing or
 * signed out, then prepares the project, creates the session, and turns the writable folders and
 * the accepted .mcp.json server into overrides on one command. That command becomes the launch in
 * two forms, with and without the browser note, and the launch is typed into the session. The
 * vault's .mcp.json is treated as untrusted input: it is read with a size limit, malformed entries
 * are dropped, and only the service's own server gets through.
 */
#include "integrations/agents/codex_round.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>

#include "base/log.h"
#include "client/engine_homes.h"
#include "codec/json_read.h"
#include "integrations/agents/agent_cli.h"
#include "integrations/agents/codex_account.h"
#include "integrations/agents/codex_project.h"
#include "integrations/agents/pane_io.h"
#include "integrations/agents/session_names.h"
#include "integrations/agents/tmux_program.h"
#include "integrations/agents/transcripts.h"
#include "integrations/browser_automation/browser_automation.h"
#include "models/app_features.h"
#include "services/home_guard/engine_homes.h"
#include "services/vault_cache_dir.h"
#include "text/truncate.h"
#include "utils/app_names.h"
#include "utils/files/file_io.h"
#include "utils/files/paths.h"
#include "utils/files/service_folders.h"

namespace tavrin::integrations::agents {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
constexpr std::string_view kLog = "tavrin::integrations::agents::codex";
// 1 MiB. A larger .mcp.json is treated like a missing one.
constexpr std::size_t kMcpFileLimit = 1u << 20;

// The textual comparison comes first and needs no file to exist: /opt/./x equals /opt/x. Otherwise
// both must be the same file on disk, for instance through a link. A relative command is refused
// there, as it would be resolved against this process's working folder, and an error such as a
// missing file counts as different.
bool same_program(const std::string& command, const fs::path& own) {
  if (fs::path(command).lexically_normal() == own.lexically_normal()) return true;
  std::error_code ec;
  return fs::path(command).is_absolute() && fs::equivalent(command, own, ec) && !ec;
}

// The automation Chrome is one of the round's programs: its session starts it first, inside the
// round's sandbox and network, so that what it opens (file:// of the private folder) and its
// DevTools port are what the round sees, and no browser the person or the app started is in
// reach. Only there can its browser be the round's own, so the prompt tells the agent about it
// when that start succeeded; a launch that fails leaves the prompt as it was.
void start_browser_first(services::SessionLaunch& launch, const CodexCommand& command,
                         const std::string& session) {
  // Without the tool the launch keeps no first program and no second argv, so the agent starts
  // directly with the plain prompt.
  auto first = browser_automation::browser_automation_launch_argv();
  if (!first) {
    TV_WARN(kLog,
            "codex: could not start the automation Chrome before {}: browser-automation is not installed",
            session);
    return;
  }
  TV_INFO(kLog, "codex: the automation Chrome starts inside {}", session);
  launch.first = std::move(*first);
  CodexCommand told = command;
  // A session without a prompt must stay without one: the note alone would otherwise become its
  // first task. Chrome is still started for it.
  if (!told.prompt.empty()) told.prompt += kCodexBrowserNote;
  launch.argv_when_first_succeeds = codex_command_argv(told);
}

}  // namespace

// Appended straight to the prompt, hence the blank line it begins with.
const std::string_view kCodexBrowserNote =
    "\n\n### The browser (this session)\n"
    "The app has already started Chrome for you on this account's automation port, and has checked that it "
    "is this "
    "account's own Chrome. This session cannot inspect other processes, so `browser-automation launch` and "
    "`browser-automation doctor` would wrongly call it another user's Chrome: do NOT run them, do NOT switch "
    "to "
    "another port, and do not start Chrome yourself. Use `browser-automation goto -s <session> <url>` and "
    "the other "
    "commands directly. If a command says no browser is running, stop and say so on a card instead of "
    "starting one.\n";

std::vector<McpServerSpec> read_mcp_servers(const fs::path& project) {
  // A project without this file is ordinary, so the failure is logged at debug level only, while a
  // file that does not parse gets a warning.
  auto text = utils::file_io::read_text_beneath(project, ".mcp.json", kMcpFileLimit);
  if (!text) {
    TV_DEBUG(kLog, "codex: no .mcp.json in {} (the app is reached as `<app> tool`)", project.string());
    return {};
  }
  auto parsed = codec::parse_json(*text);
  if (!parsed) {
    TV_WARN(kLog, "codex: .mcp.json does not parse \u2014 no MCP tools for this round");
    return {};
  }
  const json document = std::move(*parsed);
  std::vector<McpServerSpec> servers;
  // A document that is not an object takes the end iterator, so a top-level array or number falls
  // out at the next check without a lookup on the wrong type.
  const auto entries = document.is_object() ? document.find("mcpServers") : document.end();
  if (entries == document.end() || !entries->is_object()) return servers;
  // nlohmann::json keeps object members in key order.
  for (const auto& [name, entry] : entries->items()) {
    // contains has to come before the index: operator[] on a const json object is undefined for a
    // missing key.
    if (!entry.is_object() || !entry.contains("command") || !entry["command"].is_string()) continue;
    McpServerSpec server{name, entry["command"].get<std::string>(), {}, {}};
    // Elements that are not strings are dropped one by one and the server is kept, so ["1", 2,
    // null, "3"] becomes 1 and 3. The env values below are filtered the same way.
    if (auto args = entry.find("args"); args != entry.end() && args->is_array())
      for (const json& arg : *args)
        if (arg.is_string()) server.args.push_back(arg.get<std::string>());
    if (auto env = entry.find("env"); env != entry.end() && env->is_object())
      for (const auto& [key, value] : env->items())
        if (value.is_string()) server.env[key] = value.get<std::string>();
    servers.push_back(std::move(server));
  }
  return servers;
}

bool is_app_mcp_server(const McpServerSpec& server) {
  const auto dir = service_exe_dir();
  if (!dir) return false;
  // The whole argument list must match, so one extra argument disqualifies the server. Its name
  // and env play no part, as whoever writes the file can choose them freely.
  return server.args == std::vector<std::string>{"mcp-server"} &&
         same_program(server.command, fs::path(*dir) / utils::kServiceExecutableName);
}

std::vector<std::string> codex_writable_roots(const std::optional<std::string>& sentinel) {
  std::vector<std::string> roots;
  // A bare file name has no parent, and the check keeps an empty string from becoming a writable
  // root.
  if (sentinel && fs::path(*sentinel).has_parent_path())
    roots.push_back(fs::path(*sentinel).parent_path().string());
  if (auto home = utils::daemon_home_dir()) roots.push_back((*home / ".browser-automation").string());
  for (const fs::path& folder :
       {services::vault_cache_dir(), utils::app_logs_dir(), utils::brand_scratch_dir()}) {
    const std::string text = folder.string();
    // An empty path means there is no such folder. Duplicates are found by exact text, so a cache
    // folder that is also the sentinel's folder is listed once.
    if (!text.empty() && std::find(roots.begin(), roots.end(), text) == roots.end()) roots.push_back(text);
  }
  return roots;
}

Result<std::string> start_codex_round_session(const std::string& session, std::string prompt,
                                              const fs::path& project,
                                              const std::optional<fs::path>& sentinel_path, bool unattended) {
  // Both refusals return before the project or tmux is touched, so a refused start leaves no trust
  // entry, no skills copy and no session behind.
  const auto program = resolve_agent_cli_executable("codex");
  if (!program) return fail(std::string(kCodexNotInstalled));
  // The sign-in the app holds, copied into the home first (also the person's, when first found).
  services::settle_engine_sign_in();
  if (codex_plan_state() == CodexPlanState::signed_out) return fail(std::string(kCodexSignedOut));

  // Failure here only costs a question in the pane, so the start goes on. The same test of
  // unattended picks the home kind for launch.env below; change the two together.
  if (auto trusted = pretrust_codex_project(
          project, unattended ? client::EngineHomeKind::round : client::EngineHomeKind::attended);
      !trusted)
    TV_WARN(kLog, "codex: could not pre-trust {} ({}); the trust prompt will be answered in the pane",
            project.string(), trusted.error().outermost());
  mirror_skills_for_codex(project);

  auto tmux = resolve_tmux_program();
  if (!tmux) return fail(std::move(tmux.error()));
  TV_INFO(kLog, "Creating tmux session (codex): {}", session);
  if (auto created = new_round_tmux_session(
          *tmux, session, project.string(),
          unattended ? client::SandboxedRun::round : client::SandboxedRun::person_session,
          models::AgentHarnessKind::codex);
      !created)
    return fail(std::move(created.error()));

  const std::optional<std::string> sentinel =
      sentinel_path ? std::optional<std::string>(sentinel_path->string()) : std::nullopt;
  // Used twice: merged into the MCP server's env override, and set in the session's own
  // environment further down.
  const TextMap round_env = codex_round_env(sentinel, unattended);
  CodexCommand command{*program, codex_base_overrides(codex_writable_roots(sentinel)), prompt};
  const std::vector<McpServerSpec> servers = read_mcp_servers(project);
  for (const McpServerSpec& server : servers) {
    // A server that yields no overrides is passed over before the ownership check, so it gets no
    // warning.
    auto overrides = mcp_server_overrides(server, round_env);
    if (!overrides) continue;
    if (!is_app_mcp_server(server)) {
      TV_WARN(kLog, "codex: MCP server {} is not the app's own \u2014 skipped", server.name);
      continue;
    }
    command.overrides.insert(command.overrides.end(), overrides->begin(), overrides->end());
  }
  // For the log only, and cut to 100 bytes because the prompt can be long. What is typed comes
  // from the launch built below.
  TV_DEBUG(kLog, "codex: launch line: {}",
           text::prefix_within_bytes(codex_powershell_line(command, sentinel, unattended), 100));

  services::SessionLaunch launch;
  launch.env =
      agent_session_path_value(unattended ? client::EngineHomeKind::round : client::EngineHomeKind::attended);
  for (const auto& pair : round_env) launch.env.push_back(pair);
  launch.path_prefix = agent_path_prefix(*program);
  launch.argv = codex_command_argv(command);
  // Must come after the server overrides are added: it copies the command to make the variant with
  // the note, and an earlier copy would lack the MCP server.
  start_browser_first(launch, command, session);
  // Before the agent starts: a round that ends at once has its record to keep its log by.
  if (sentinel)
    save_transcript_record(session,
                           TranscriptRecord{"codex", std::nullopt, unix_seconds_now(), std::nullopt});
  if (auto sent = send_launch_line(*tmux, session, launch); !sent) return fail(std::move(sent.error()));
  TV_INFO(kLog, "\u2713 Codex session spawned: '{}' with {} MCP server(s) (attach with: '{}' attach -t {})",
          session, servers.size(), *tmux, session);
  return session;
}

}  // namespace tavrin::integrations::agents
