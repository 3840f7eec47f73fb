#include "desktop/sessions/step_sessions.h"

#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "client/agent_sandbox.h"
#include "codec/json_read.h"
#include "desktop/app_log.h"
#include "desktop/app_paths.h"
#include "desktop/daemon_http.h"
#include "desktop/engine/engine_account.h"
#include "desktop/engine/engine_homes.h"
#include "desktop/engine/engine_step.h"
#include "desktop/sessions/sessions_overview.h"
#include "desktop/sessions/step_outcome.h"
#include "desktop/shell.h"
#include "platform/environment.h"
#include "platform/program_lookup.h"
#include "text/trim.h"
#include "text/utf8.h"
#include "utils/doors/session_doors.h"

namespace tavrin::desktop::sessions {

namespace {

using json = nlohmann::json;

constexpr std::string_view kNotFromThisApp = "that command did not come from this app";

// tmux picks a session by prefix when no name matches exactly: "=" makes it exact, and "=NAME:"
// is the same for commands that take a pane (set-option among them).
std::string exact_session(std::string_view name) {
  return fmt::format("={}", name);
}
std::string exact_pane(std::string_view name) {
  return fmt::format("={}:", name);
}

// A run's standard error as a person reads it.
std::string error_text(const TmuxOutput& out) {
  return std::string(text::trim(text::utf8_lossy(out.err)));
}

std::optional<std::string> current_install_command() {
  const InstallPlan plan = install_plan(read_tool_list(daemon_get_json("/prerequisites")), std::nullopt);
  if (const auto* install = std::get_if<PlanInstall>(&plan)) return install->command;
  return std::nullopt;
}

CommandResult step_start(const CommandArgs& args, Shell& shell) {
  const std::string name = args.text("name");
  const std::string line = args.text("line");
  const auto workspace = args.text_opt("workspace");
  auto started = start_step_session(name, line, workspace, shell_step_io(shell));
  if (!started) return page_error(started.error());
  return std::string("null");
}

CommandResult step_end(const CommandArgs& args, Shell& shell) {
  const std::string name = args.text("name");
  if (auto checked = check_session_name(name); !checked) return page_error(checked.error());
  // An already ended session is no error.
  (void)run_tmux(shell, {"kill-session", "-t", exact_session(name)});
  append_app_log("step", fmt::format("{} ended", name));
  return std::string("null");
}

CommandResult step_alive(const CommandArgs& args, Shell& shell) {
  const std::string name = args.text("name");
  if (auto checked = check_session_name(name); !checked) return page_error(checked.error());
  auto alive = step_running(name, [&shell](const std::vector<std::string>& a) { return run_tmux(shell, a); });
  if (!alive) return page_error(alive.error());
  return std::string(*alive ? "true" : "false");
}

CommandResult session_end(const CommandArgs& args, Shell&) {
  const std::string name = args.text("name");
  if (auto checked = check_session_name(name); !checked) return page_error(checked.error());
  // The reply as delivered, so a refusal without a reason keeps the command's own words.
  auto ended = session_end_outcome(
      daemon_post_json_reply("/dreamer/sessions/kill", json{{"name", name}}.dump(), kDaemonRefused));
  if (!ended) return page_error(ended.error());
  return std::string("null");
}

// The person has seen a notice of a round's take: the service shows it no more.
CommandResult takes_seen(const CommandArgs& args, Shell&) {
  const json seen{{"takes", json::array({json{{"session", args.text("session")},
                                              {"kind", args.text("kind")},
                                              {"at", args.integer("at")}}})}};
  auto posted =
      session_end_outcome(daemon_post_json_reply("/dreamer/takes/seen", seen.dump(), kDaemonRefused));
  if (!posted) return page_error(posted.error());
  return std::string("null");
}

CommandResult overview(const CommandArgs& args, Shell& shell) {
  const auto locale = args.text_opt("locale");
  return sessions_overview(shell, locale).dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

bool capture_shows_prompt(std::string_view capture) {
  const std::string text = text::utf8_lossy(capture);
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t cut = rest.rfind('\n');
    std::string_view last = cut == std::string_view::npos ? rest : rest.substr(cut + 1);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(0, cut);
    last = text::trim_end(last);
    if (last.empty()) continue;
    return last.find("PS ") != std::string_view::npos && last.ends_with('>');
  }
  return false;
}

client::EngineHomeUse step_engine_home(std::string_view name, bool codex) {
  if (name == step_session_name(StepSessionKind::signin)) return client::EngineHomeUse::sign_in;
  if (name == step_session_name(StepSessionKind::install))
    return codex ? client::EngineHomeUse::install_codex : client::EngineHomeUse::install_claude;
  return client::EngineHomeUse::work;
}

std::optional<std::string> app_step_line(std::string_view name, const AppStepLines& lines) {
  if (name == step_session_name(StepSessionKind::install))
    return lines.install ? lines.install() : std::nullopt;
  if (name == step_session_name(StepSessionKind::signin)) return agent_signin_line(lines.codex);
  if (name == step_session_name(StepSessionKind::claude_firstrun)) return agent_firstrun_line(lines.codex);
  return std::nullopt;
}

StepIo shell_step_io(Shell& shell) {
  StepIo io;
  io.tmux = [&shell](const std::vector<std::string>& args) { return run_tmux(shell, args); };
  io.prepare = []() -> Result<void> {
    auto posted = daemon_post_json("/claude/prepare", "{}");
    if (!posted) return fail(std::move(posted.error()));
    return {};
  };
  io.pause = [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); };
  io.folder = [](const std::optional<std::string>& workspace) { return resolve_session_folder(workspace); };
  io.app_line = [](std::string_view name) {
    return app_step_line(name, AppStepLines{current_install_command, agent_harness_is_codex()});
  };
  io.sandbox = [](std::string_view name, const std::filesystem::path& folder,
                  const std::vector<std::string>& shell) {
    // Where the list of closed folders lay before it moved to the private folder: this application
    // starts the service with the vault's ".quobel" as its configuration folder.
    client::SandboxFacts facts = client::login_sandbox_facts(
        gui_home_dir().string(), current_vault_dir() / ".quobel" / "closed-folders.json");
    facts.vault = current_vault_dir();
    facts.engine_homes = gui_engine_homes();
    facts.person_engines = gui_person_engine_folders();
    if (facts.engine_homes) facts.node_runtime = facts.engine_homes->node;
    // Doors of the step's own: their proxy admits the engine's hosts, and the package registry too
    // for the install. Codex's sign-in takes the person's browser back to its own port: a way in
    // from the host to it.
    const bool codex = agent_harness_is_codex();
    utils::SessionDoorsAsked asked;
    asked.engine = codex ? models::AgentHarnessKind::codex : models::AgentHarnessKind::claude;
    if (codex && name == step_session_name(StepSessionKind::signin))
      asked.ways_in = {client::kCodexSignInPort};
    facts.network = utils::session_network_facts(name, asked);
    client::SandboxRequest request;
    request.run = client::SandboxedRun::step_session;
    request.working_folder = folder;
    request.installs_engine = name == step_session_name(StepSessionKind::install);
    request.engine_home = step_engine_home(name, codex);
    // The engine the app installed is found first, where it installed it.
    if (facts.engine_homes) {
      std::string path;
      for (const std::filesystem::path& programs : facts.engine_homes->program_folders())
        path += programs.string() + ":";
      const auto own = platform::env_text("PATH");
      request.environment.emplace_back("PATH", path + own.value_or("/usr/bin:/bin"));
    }
    return client::sandboxed_command(request, facts, shell);
  };
  return io;
}

Result<void> start_step_session(std::string_view name, std::string_view line,
                                const std::optional<std::string>& workspace, const StepIo& io) {
  if (auto checked = check_session_name(name); !checked) return fail(checked.error());
  // The page only names a step: whatever else it sends would be typed into a shell.
  const std::optional<std::string> own = io.app_line(name);
  if (!own || *own != line) {
    append_app_log("step", fmt::format("{}: refused a line that did not come from this app", name));
    return fail(ErrorKind::invalid_input, std::string(kNotFromThisApp));
  }
  auto folder = io.folder(workspace);
  if (!folder) return fail(std::move(folder.error()));

  std::string last_error;
  bool prepared = false;
  for (int attempt = 0; attempt < kPrepareTries && !prepared; ++attempt) {
    if (attempt > 0) io.pause(kPreparePause);
    auto done = io.prepare();
    prepared = done.has_value();
    if (!prepared) last_error = done.error().to_string();
  }
  if (!prepared)
    append_app_log("step", fmt::format("could not pre-answer Claude's prompts after {} tries: {}",
                                       kPrepareTries, last_error));

  const std::string session(name);
  (void)io.tmux({"kill-session", "-t", exact_session(name)});
  // A plain bash whose prompt reads like the one the prompt test looks for.
  // pipefail: an install typed as `curl … | bash` fails with the download.
  auto shell =
      io.sandbox(name, *folder, {"env", "PS1=PS \\w> ", "bash", "--noprofile", "--norc", "-o", "pipefail"});
  if (!shell) return fail(std::move(shell.error()));
  std::vector<std::string> create = {"new-session", "-d", "-s", session, "-c", folder->string(), "--"};
  create.insert(create.end(), shell->begin(), shell->end());
  auto created = io.tmux(create);
  if (!created) return fail(std::move(created.error()));
  if (created->exit_code != 0) return fail(fmt::format("tmux new-session: {}", error_text(*created)));
  (void)io.tmux({"set-option", "-t", exact_pane(name), "status", "off"});
  // The install's window stays when its shell exits, so how it ended can be read and shown.
  forget_step_outcome(name);
  if (name == step_session_name(StepSessionKind::install))
    (void)io.tmux({"set-option", "-t", exact_pane(name), "remain-on-exit", "on"});

  bool ready = false;
  for (int capture = 0; capture < kPromptCaptures && !ready; ++capture) {
    if (capture > 0) io.pause(kPromptPause);
    auto shown = io.tmux({"capture-pane", "-p", "-J", "-t", exact_pane(name)});
    ready = shown && shown->exit_code == 0 && capture_shows_prompt(shown->out);
  }
  if (!ready) append_app_log("step", fmt::format("{}: no prompt after 45 s; typing anyway", name));

  // "--": the line is typed as it stands even where it begins with "-".
  auto typed = io.tmux({"send-keys", "-t", exact_pane(name), "-l", "--", fmt::format("{}; exit", line)});
  if (!typed) return fail(std::move(typed.error()));
  if (typed->exit_code != 0) return fail(fmt::format("tmux send-keys: {}", error_text(*typed)));
  (void)io.tmux({"send-keys", "-t", exact_pane(name), "Enter"});
  append_app_log("step", fmt::format("{} started in {}", name, folder->string()));
  return {};
}

Result<void> session_end_outcome(const Result<std::string>& posted) {
  if (!posted) return fail(posted.error());
  auto reply = codec::parse_json(*posted);
  if (!reply) return fail(std::move(reply.error()));
  const std::string refused(kDaemonRefused);
  if (!reply->is_object()) return fail(refused);
  if (auto ok = reply->find("ok"); ok != reply->end() && ok->is_boolean() && ok->get<bool>()) return {};
  if (auto error = reply->find("error"); error != reply->end() && error->is_string())
    return fail(error->get<std::string>());
  return fail(refused);
}

CommandTable sessions_command_table() {
  return {
      {"session_end", {Runs::task, session_end}}, {"sessions_overview", {Runs::task, overview}},
      {"step_alive", {Runs::task, step_alive}},   {"step_end", {Runs::task, step_end}},
      {"step_start", {Runs::task, step_start}},   {"takes_seen", {Runs::task, takes_seen}},
  };
}

}  // namespace tavrin::desktop::sessions
