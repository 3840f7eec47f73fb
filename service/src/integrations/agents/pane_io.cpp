#include "integrations/agents/pane_io.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <thread>

#include "base/log.h"
#include "client/agent_sandbox.h"
#include "decisions/terminal_text/agent_screens.h"
#include "decisions/terminal_text/dialog_options.h"
#include "integrations/agents/agent_harness.h"
#include "integrations/agents/agent_sessions.h"
#include "integrations/agents/claude_files.h"
#include "integrations/agents/session_names.h"
#include "integrations/agents/session_repository.h"
#include "integrations/agents/tmux_program.h"
#include "integrations/browser_automation/browser_automation.h"
#include "platform/child_process.h"
#include "platform/environment.h"
#include "services/config_service.h"
#include "services/home_guard/engine_homes.h"
#include "services/home_guard/engine_sandbox.h"
#include "services/home_guard/scope.h"
#include "text/case.h"
#include "text/trim.h"
#include "text/truncate.h"
#include "text/utf8.h"
#include "utils/files/atomic_write.h"

namespace tavrin::integrations::agents {

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
constexpr std::string_view kLog = "tavrin::integrations::agents::pane_io";

Result<platform::ChildResult> run_tmux(std::vector<std::string> argv, std::string input = {}) {
  platform::ChildSpec spec;
  spec.argv = std::move(argv);
  if (!input.empty()) {
    spec.in = platform::Stream::pipe;
    spec.input = std::move(input);
  }
  // A hung tmux must not hold its caller forever.
  spec.time_limit = tmux_call_limit();
  return platform::run_child(spec);
}

std::vector<std::string> with_args(std::vector<std::string> head,
                                   std::initializer_list<std::string_view> args) {
  for (auto a : args) head.emplace_back(a);
  return head;
}

void press(const std::vector<std::string>& tmux, std::string_view session, std::string_view key) {
  (void)run_tmux(with_args(tmux, {"send-keys", "-t", exact_tmux_target(session), key}));
}

// Claude Code's question about a server in the project's ".mcp.json".
bool mcp_server_prompt_shown(std::string_view screen) {
  return screen.find("New MCP server found") != std::string_view::npos ||
         (screen.find("MCP server") != std::string_view::npos &&
          screen.find("Use this") != std::string_view::npos);
}

// The keys of the option that goes on without the server; Escape when none can be read.
std::vector<std::string> decline_mcp_server_keys(std::string_view screen) {
  if (const auto menu = decisions::parse_dialog_options(screen)) {
    for (std::size_t i = 0; i < menu->options.size(); ++i) {
      const std::string lower = text::to_lower(menu->options[i]);
      if (lower.find("without") != std::string::npos || lower.find("don't use") != std::string::npos)
        return decisions::keys_to_choose_option(menu->selected, menu->numbered, i);
    }
  }
  return {"Escape"};
}

// The shell a session starts, as tmux would have started it: the person's login shell when it
// names a program, else sh.
std::string session_shell() {
  const char* shell = std::getenv("SHELL");
  if (shell != nullptr && shell[0] == '/' && ::access(shell, X_OK) == 0) return shell;
  return "/bin/sh";
}

bool is_variable_name(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
}

// Set for each pane by tmux itself, whatever the environment says.
bool is_pane_variable(std::string_view name) {
  return name == "TERM" || name == "TMUX" || name == "TMUX_PANE";
}

// "NAME=value" lines as name -> value; a removed variable ("-NAME") and a name that is no
// variable's are left out.
std::map<std::string, std::string, std::less<>> environment_pairs(const std::vector<std::string>& lines) {
  std::map<std::string, std::string, std::less<>> pairs;
  for (const std::string& line : lines) {
    const auto eq = line.find('=');
    if (eq == std::string::npos || !is_variable_name(std::string_view(line).substr(0, eq))) continue;
    pairs.emplace(line.substr(0, eq), line.substr(eq + 1));
  }
  return pairs;
}

// tmux's global environment on the server `tmux` reaches, as its lines; none when it cannot be read.
std::optional<std::vector<std::string>> tmux_global_environment(const std::vector<std::string>& tmux) {
  auto r = run_tmux(with_args(tmux, {"show-environment", "-g"}));
  if (!r || !r->success()) return std::nullopt;
  std::vector<std::string> lines;
  std::string_view out = r->out;
  while (!out.empty()) {
    const auto nl = out.find('\n');
    lines.emplace_back(out.substr(0, nl));
    out = nl == std::string_view::npos ? std::string_view() : out.substr(nl + 1);
  }
  return lines;
}

// The harness of the engine the session records (kSessionEngineOption); the configured one when
// it records none.
const AgentHarness& recorded_harness(const std::vector<std::string>& tmux, std::string_view session) {
  auto r = run_tmux(
      with_args(tmux, {"show-options", "-v", "-t", exact_tmux_target(session), kSessionEngineOption}));
  return session_harness(r && r->success() ? text::trim(r->out) : std::string_view());
}

}  // namespace

std::vector<std::string> own_environment_command(const std::vector<std::string>& server_environment,
                                                 const std::vector<std::string>& own_environment,
                                                 const std::vector<std::string>& command) {
  const auto server = environment_pairs(server_environment);
  const auto own = environment_pairs(own_environment);
  std::vector<std::string> argv = {"/usr/bin/env"};
  for (const auto& [name, value] : server)
    if (!is_pane_variable(name) && !own.contains(name)) argv.insert(argv.end(), {"-u", name});
  for (const auto& [name, value] : own) {
    if (is_pane_variable(name)) continue;
    // Only what differs goes on the command line, which tmux takes up to a limit.
    const auto there = server.find(name);
    if (there == server.end() || there->second != value) argv.push_back(name + "=" + value);
  }
  if (argv.size() == 1) return command;
  argv.insert(argv.end(), command.begin(), command.end());
  return argv;
}

Result<std::vector<std::string>> sandboxed_session_shell(
    client::SandboxedRun run, std::string_view session, const std::filesystem::path& working_folder,
    const std::vector<std::string>& shell, const std::optional<std::filesystem::path>& own_repository,
    const std::optional<platform::SandboxLayer>& layer, std::optional<models::AgentHarnessKind> engine,
    std::optional<platform::SandboxPlan>* planned, const std::optional<std::filesystem::path>& own_start) {
  // Its network's doors are its own: whoever calls through them is this session.
  client::SandboxFacts facts = services::service_sandbox_facts(session, engine);
  facts.session_files = session_files_dir();
  // The automation browser a session starts serves its DevTools port to the session's own tools.
  if (facts.network)
    if (const auto port = browser_automation::automation_port()) facts.network->own_ports.push_back(*port);
  client::SandboxRequest request;
  request.run = run;
  request.working_folder = working_folder;
  request.own_repository = own_repository;
  request.layer = layer;
  request.own_repository_start = own_start;
  // A round's own folder (its sentinel) lies in its space; the service reads it there.
  const bool spaced = layer && layer->keeper && !client::person_watches(run);
  if (!session.empty())
    if (auto own = session_own_dir(session)) {
      if (spaced)
        request.space_places.push_back({std::move(*own), std::string(kSessionSpaceFolder)});
      else
        request.own_places.push_back(std::move(*own));
    }
  if (is_browser_verify_session(session))
    if (auto reports = browser_report_dir()) {
      if (spaced)
        request.space_places.push_back({std::move(*reports), std::string(kBrowserReportSpaceFolder)});
      else
        request.own_places.push_back(std::move(*reports));
    }
  return client::sandboxed_command(request, facts, shell, planned);
}

namespace {

// Made: the first process of its pane, as tmux prints it (none when it does not read).
Result<std::optional<pid_t>> create_tmux_session(const std::string& program, const std::string& session,
                                                 const std::string& working_folder, client::SandboxedRun run,
                                                 std::optional<models::AgentHarnessKind> engine,
                                                 const std::optional<SessionRepository>& repository) {
  TV_DEBUG(kLog, "Using tmux at: {}", program);
  // First the engine's homes, with the person's sign-in copied in: the sandbox binds them only
  // where they exist.
  prepare_claude_json_for_session(working_folder);
  // A round's homes are its own, in its space, made from those of the app's own as they are now.
  if (repository && repository->layer && repository->layer->keeper)
    if (auto made = make_round_engine_homes(session); !made)
      return fail(std::move(made.error()).context("the round's engine home could not be made"));
  // The session's shell runs in the agents' sandbox; an unattended round is refused where that
  // cannot run, before anything is made.
  std::optional<platform::SandboxPlan> plan;
  auto shell = sandboxed_session_shell(run, session, working_folder, {session_shell()},
                                       repository ? std::optional(repository->own) : std::nullopt,
                                       repository ? repository->layer : std::nullopt, engine, &plan,
                                       repository ? repository->own_start : std::nullopt);
  if (!shell) return fail(std::move(shell.error()));
  // What the sandbox keeps the session from is what its commits and layer may not change.
  if (repository) keep_session_sandbox(session, plan);
  auto config_file = services::app_config_file_path();
  if (!config_file)
    return fail(
        std::move(config_file.error()).context("Could not resolve the config path to pin the session to"));
  if (!config_file->has_parent_path() || config_file->parent_path().empty())
    return fail("Config path has no parent directory");

  auto command = [&](const std::vector<std::string>& a) {
    std::vector<std::string> argv = tmux_program_command(program, session);
    argv.insert(argv.end(), a.begin(), a.end());
    return argv;
  };
  // A session made on no server starts one: that server is this service's own, and its global
  // environment this service's. A server that runs may be another service's (another vault's),
  // whose environment a new pane would get: this service's is passed whole instead.
  // The engine's homes are the app's own, whatever the person's environment names.
  std::vector<std::pair<std::string, std::string>> session_pairs = {
      {"TV_CONFIG_DIR", config_file->parent_path().string()},
      {"CLAUDE_CODE_ENABLE_CFC", "false"},
      {"BAC_SHOW_TAB", "1"}};
  for (auto& pair :
       services::engine_session_environment(client::EngineHomeUse::work, client::engine_home_kind(run)))
    session_pairs.push_back(std::move(pair));
  const bool fresh_server = !tmux_server_running(tmux_program_command(program, session));
  if (!fresh_server)
    *shell =
        own_environment_command(tmux_global_environment(command({})).value_or(std::vector<std::string>{}),
                                platform::environment_with(session_pairs), *shell);

  std::vector<std::string> args = {"new-session"};
  for (const auto& [name, value] : session_pairs) args.insert(args.end(), {"-e", name + "=" + value});
  // The pane's first process printed: the session is known to run by it whatever the server's
  // listing says later.
  args.insert(args.end(), {"-d", "-P", "-F", "#{pane_pid}", "-s", session, "-c", working_folder, "--"});
  args.insert(args.end(), shell->begin(), shell->end());
  TV_DEBUG(kLog, "Running: {} {}", program, fmt::join(args, " "));
  auto r = run_tmux(command(args));
  if (!r) return fail(std::move(r.error()).context("Failed to spawn tmux new-session command"));
  if (!r->success()) {
    TV_WARN(kLog, "tmux new-session -e failed ({}), retrying without env passthrough", text::trim(r->err));
    std::vector<std::string> plain;
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (args[i] == "-e") {
        ++i;
        continue;
      }
      plain.push_back(args[i]);
    }
    r = run_tmux(command(plain));
    if (!r) return fail(std::move(r.error()).context("Failed to spawn tmux new-session command (fallback)"));
  }
  if (!r->success()) {
    TV_ERROR(kLog, "tmux new-session failed:");
    TV_ERROR(kLog, "  stdout: {}", text::utf8_lossy(r->out));
    TV_ERROR(kLog, "  stderr: {}", text::utf8_lossy(r->err));
    const std::string complaint(text::trim(text::utf8_lossy(r->err)));
    // tmux's words are read here, once: the name is taken by a session that already runs.
    const ErrorKind kind =
        complaint.find("duplicate session") != std::string::npos ? ErrorKind::busy : ErrorKind::other;
    return fail(kind, fmt::format("Failed to create tmux session: {}", complaint));
  }
  TV_INFO(kLog, "✓ tmux session created: {}", session);
  if (fresh_server)
    if (const auto pid = tmux_server_pid(tmux_program_command(program, session)))
      remember_own_tmux_server(*pid);
  std::vector<std::pair<std::string, std::string>> options = {
      {"mouse", "on"}, {"extended-keys", "on"}, {"allow-passthrough", "on"}};
  // The engine the session runs, for whoever reads its pane later: the configured one may change
  // while it runs. Rounds cannot reach the server, so cannot change it.
  if (engine) options.emplace_back(std::string(kSessionEngineOption), std::string(engine_word(*engine)));
  for (const auto& [option, value] : options) {
    auto set = run_tmux(command({"set-option", "-t", exact_tmux_target(session), option, value}));
    if (!set)
      TV_WARN(kLog, "tmux set-option {} spawn failed (non-fatal): {}", option, set.error().to_string());
    else if (!set->success())
      TV_WARN(kLog, "tmux set-option {} {} failed (non-fatal): {}", option, value, text::trim(set->err));
    else
      TV_DEBUG(kLog, "✓ {} {} on {}", option, value, session);
  }
  const std::string_view printed = text::trim(r->out);
  pid_t pane = 0;
  const auto [end, ec] = std::from_chars(printed.data(), printed.data() + printed.size(), pane);
  if (ec != std::errc() || end != printed.data() + printed.size() || pane <= 0) return std::nullopt;
  return std::optional<pid_t>(pane);
}

}  // namespace

Result<void> new_round_tmux_session(const std::string& program, const std::string& session,
                                    const std::string& working_folder, client::SandboxedRun run,
                                    std::optional<models::AgentHarnessKind> engine) {
  // The session commits into a repository of its own, which its sandbox shows as the vault's
  // .git; its commits are taken once it has ended.
  // A round nobody watches works on a layer of its own: nothing it writes reaches the person's
  // work tree before its take-back.
  auto repository = prepare_session_repository(session, working_folder, !client::person_watches(run), engine);
  if (!repository) return fail(std::move(repository.error()));
  auto made = create_tmux_session(program, session, working_folder, run, engine, *repository);
  if (!made) {
    drop_session_repository(session);
    return fail(std::move(made.error()));
  }
  watch_session_repository(session, *made);
  return {};
}

Result<void> send_launch_line(const std::string& program, const std::string& session,
                              const services::SessionLaunch& launch, const FirstRunTiming& timing) {
  // The Windows form of the same launch, for the record; what runs here is the script.
  TV_DEBUG(kLog, "launch (PowerShell form): {}",
           text::prefix_within_bytes(services::powershell_launch_line(launch), 100));
  auto script = services::posix_launch_script(launch);
  if (!script) return fail(std::move(script.error()));
  const auto dir = session_files_dir();
  if (!dir) return fail("the session files folder is not usable, so the agent was not started");
  if (session.empty() || session.find('/') != std::string::npos || session.find('\'') != std::string::npos)
    return fail(fmt::format("`{}` cannot name a launch script", session));
  const fs::path file = *dir / (session + ".launch.sh");
  if (auto written = utils::atomic_write_file_blocking(file, *script, 0700); !written)
    return fail(std::move(written.error()).context("Failed to write the launch script"));

  const std::vector<std::string> tmux = tmux_program_command(program, session);
  const std::string target = exact_tmux_target(session);
  // The script's path is ours (no quote in it, checked above), so this line is all the shell reads.
  auto typed = run_tmux(with_args(tmux, {"send-keys", "-t", target, "sh '" + file.string() + "'", "Enter"}));
  if (!typed) return fail(std::move(typed.error()).context("Failed to spawn tmux send-keys command"));
  if (!typed->success()) {
    TV_ERROR(kLog, "tmux send-keys failed:");
    TV_ERROR(kLog, "\n  stdout: {}", text::utf8_lossy(typed->out));
    TV_ERROR(kLog, "\n  stderr: {}", text::utf8_lossy(typed->err));
    return fail(
        fmt::format("Failed to send command to tmux session: {}", text::trim(text::utf8_lossy(typed->err))));
  }

  std::this_thread::sleep_for(timing.settle);
  const auto start = std::chrono::steady_clock::now();
  const auto dialogs = recorded_harness(tmux, session).startup_dialogs();
  std::vector<bool> answered(dialogs.size(), false);
  bool mcp_declined = false;
  int quiet = 0;
  while (std::chrono::steady_clock::now() - start < timing.window) {
    std::this_thread::sleep_for(timing.poll);
    auto captured = run_tmux(with_args(tmux, {"capture-pane", "-t", target, "-p"}));
    if (!captured || !captured->success()) continue;
    const std::string screen = text::utf8_lossy(captured->out);
    bool acted = false;
    for (std::size_t i = 0; i < dialogs.size() && !acted; ++i) {
      if (answered[i] || !dialogs[i].detect(screen)) continue;
      std::vector<std::string> keys = {"Enter"};
      if (dialogs[i].answer == StartupAnswer::ChooseTrust) {
        auto trust = decisions::answer_trust_prompt(screen);
        if (!trust) {
          TV_WARN(kLog,
                  "first-run: the {} prompt is on screen but its options could not be read - leaving it "
                  "alone rather "
                  "than guessing",
                  dialogs[i].name);
          continue;
        }
        keys = std::move(*trust);
      }
      TV_INFO(kLog, "first-run: answering the {} prompt ({})", dialogs[i].name, fmt::join(keys, " "));
      for (const std::string& key : keys) {
        press(tmux, session, key);
        std::this_thread::sleep_for(milliseconds(120));
      }
      answered[i] = true;
      acted = true;
    }
    if (!acted && !mcp_declined && mcp_server_prompt_shown(screen)) {
      // The service puts no MCP server into the vault, so this one was planted: go on without it.
      TV_INFO(kLog, "first-run: declining project MCP server");
      for (const std::string& key : decline_mcp_server_keys(screen)) {
        press(tmux, session, key);
        std::this_thread::sleep_for(milliseconds(120));
      }
      mcp_declined = true;
      acted = true;
    }
    if (acted) {
      quiet = 0;
      continue;
    }
    if (++quiet >= timing.quiet_looks) break;
  }
  std::vector<std::string_view> cleared;
  for (std::size_t i = 0; i < dialogs.size(); ++i)
    if (answered[i]) cleared.push_back(dialogs[i].name);
  if (mcp_declined) cleared.push_back("mcp server (declined)");
  if (!cleared.empty()) TV_INFO(kLog, "✓ first-run prompts cleared: {}", fmt::join(cleared, ", "));
  return {};
}

std::string typed_text_probe(std::string_view text) {
  std::string_view first = text.substr(0, text.find('\n'));
  if (first.ends_with('\r')) first.remove_suffix(1);
  return std::string(text::trim(text::first_chars(first, 24)));
}

std::size_t count_occurrences(std::string_view haystack, std::string_view needle) {
  if (needle.empty()) return 0;
  std::size_t count = 0;
  for (auto at = haystack.find(needle); at != std::string_view::npos;
       at = haystack.find(needle, at + needle.size()))
    ++count;
  return count;
}

Result<std::string> capture_pane_text(const std::vector<std::string>& tmux, std::string_view session) {
  auto r = run_tmux(with_args(tmux, {"capture-pane", "-p", "-t", exact_tmux_target(session)}));
  if (!r) return fail(std::move(r.error()).context("Failed to capture tmux pane"));
  if (!r->success()) return fail(fmt::format("capture-pane failed for {}: {}", session, text::trim(r->err)));
  return text::utf8_lossy(r->out);
}

std::string capture_pane_plain(const std::vector<std::string>& tmux, std::string_view session) {
  return capture_pane_text(tmux, session).value_or(std::string());
}

std::string capture_pane_plain(const std::string& program, std::string_view session) {
  return capture_pane_plain(tmux_program_command(program, session), session);
}

Result<void> send_text(const std::vector<std::string>& tmux, std::string_view session,
                       std::string_view text) {
  static std::atomic<unsigned> counter{0};
  const std::string target = exact_tmux_target(session);
  const std::string clean = terminal_safe_text(text);
  const std::string probe = typed_text_probe(clean);
  constexpr std::string_view kPasteMarker = "[Pasted text #";
  for (int attempt = 1; attempt <= 3; ++attempt) {
    const std::string before = capture_pane_plain(tmux, session);
    // One bracketed paste of the cleaned text: typed keys would turn its line feeds into Enter.
    const std::string buffer = fmt::format("qbl-text-{}-{}", ::getpid(), counter++);
    auto loaded = run_tmux(with_args(tmux, {"load-buffer", "-b", buffer, "-"}), clean);
    if (!loaded) return fail(std::move(loaded.error()).context("Failed to send text to tmux session"));
    if (!loaded->success())
      return fail(fmt::format("tmux send-keys (text) failed for {}: {}", session, text::trim(loaded->err)));
    auto pasted = run_tmux(with_args(tmux, {"paste-buffer", "-p", "-d", "-b", buffer, "-t", target}));
    if (!pasted || !pasted->success()) {
      (void)run_tmux(with_args(tmux, {"delete-buffer", "-b", buffer}));
      if (!pasted) return fail(std::move(pasted.error()).context("Failed to send text to tmux session"));
      return fail(fmt::format("tmux send-keys (text) failed for {}: {}", session, text::trim(pasted->err)));
    }
    std::string after;
    bool arrived = false;
    for (int look = 0; look < 10 && !arrived; ++look) {
      std::this_thread::sleep_for(milliseconds(300));
      after = capture_pane_plain(tmux, session);
      arrived = probe.empty() || count_occurrences(after, probe) > count_occurrences(before, probe) ||
                count_occurrences(after, kPasteMarker) > count_occurrences(before, kPasteMarker);
    }
    if (arrived) {
      auto enter = run_tmux(with_args(tmux, {"send-keys", "-t", target, "Enter"}));
      if (!enter) return fail(std::move(enter.error()).context("Failed to send Enter to tmux session"));
      TV_INFO(kLog, "Sent answer into tmux session: {} (attempt {})", session, attempt);
      return {};
    }
    TV_WARN(kLog, "send_text: the typed text is not in {}'s input (attempt {}) — clearing and retyping",
            session, attempt);
    if (decisions::claude_blocking_dialog_shown(after) ||
        recorded_harness(tmux, session).is_blocking_dialog(after)) {
      press(tmux, session, "Escape");
      std::this_thread::sleep_for(milliseconds(400));
    }
    press(tmux, session, "C-u");
    std::this_thread::sleep_for(milliseconds(200));
  }
  return fail(
      fmt::format("the text never showed in {}'s input after three tries; Enter was not pressed", session));
}

Result<void> send_text(std::string_view session, std::string_view text) {
  auto program = resolve_tmux_program();
  if (!program) return fail(std::move(program.error()));
  return send_text(tmux_program_command(*program, session), session, text);
}

Result<std::string> capture_pane_escaped(std::string_view session) {
  auto sessions = list_round_tmux_sessions();
  if (!sessions) return fail(std::move(sessions.error()));
  if (std::find(sessions->begin(), sessions->end(), session) == sessions->end())
    return fail(fmt::format("session {} is not one of this vault's ({} running)", session, sessions->size()));
  auto program = resolve_tmux_program();
  if (!program) return fail(std::move(program.error()));
  auto r = run_tmux(with_args(tmux_program_command(*program, session),
                              {"capture-pane", "-p", "-e", "-t", exact_tmux_target(session)}));
  if (!r) return fail(std::move(r.error()).context("Failed to capture tmux pane"));
  if (!r->success()) return fail(fmt::format("capture-pane failed for {}: {}", session, text::trim(r->err)));
  return r->out;
}

}  // namespace tavrin::integrations::agents
