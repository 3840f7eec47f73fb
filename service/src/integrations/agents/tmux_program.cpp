#include "integrations/agents/tmux_program.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "base/log.h"
#include "decisions/money_round/log_throttle.h"
#include "integrations/agents/agent_cli.h"
#include "integrations/agents/session_names.h"
#include "models/derived_settings.h"
#include "platform/child_process.h"
#include "platform/program_lookup.h"
#include "platform/thread_group.h"
#include "services/config_service.h"
#include "services/prerequisites/prerequisite_hints.h"
#include "text/case.h"
#include "text/trim.h"
#include "text/utf8.h"
#include "utils/files/remove_beneath.h"

namespace tavrin::integrations::agents {

namespace {

namespace fs = std::filesystem;
constexpr std::string_view kLog = "tavrin::integrations::agents::tmux_program";
// The Debian package, which is how this machine gets tmux.
constexpr std::string_view kTmuxPage = "https://packages.debian.org/bookworm/tmux";

std::mutex probed_mutex;
std::vector<std::string>& probed_tmux_programs() {
  static std::vector<std::string> programs;
  return programs;
}
std::atomic<std::uint32_t> probe_counter{0};

std::mutex own_servers_mu;
std::set<std::int64_t>& own_servers() {
  static std::set<std::int64_t> pids;
  return pids;
}

// Read on every call: it is set for a test's whole run, never by the service.
std::optional<std::string> tmux_socket_override() {
  const char* value = std::getenv("QUOBEL_TMUX_SOCKET");
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

bool probe_tmux(const std::string& program) {
  const std::string server = fmt::format("tv-probe-{}-{}", ::getpid(), probe_counter.fetch_add(1));
  auto run = [&](std::vector<std::string> args) {
    platform::ChildSpec spec;
    spec.argv = {program};
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    spec.env = {{"PSMUX_NO_WARM", "1"}};
    spec.out = platform::Stream::null_device;
    spec.err = platform::Stream::null_device;
    return platform::run_child(spec);
  };
  auto started = run({"-f", "/dev/null", "-L", server, "new-session", "-d", "true"});
  const bool ok = started && started->success();
  (void)run({"-L", server, "kill-server"});
  return ok;
}

// The machine's tmux, from the system's program folders only: tmux runs outside the sandbox, and
// a round can write every folder of the person's (psmux is a Windows program, never looked for).
std::optional<std::string> machine_tmux(const TmuxLookup& lookup) {
  if (lookup.machine) return lookup.machine("tmux");
  if (auto found = platform::find_trusted_program("tmux")) return found->string();
  return std::nullopt;
}

Error tmux_not_found() {
  if (!install_hint_for("tmux"))
    return Error(ErrorKind::not_found, fmt::format("tmux not found — see {}", kTmuxPage));
  const auto hint =
      services::prerequisite_install_hint("tmux", false, false, user_is_administrator(), std::nullopt);
  // Without a command of its own to run (someone else installs it), the note says whom to ask.
  return Error(ErrorKind::not_found,
               fmt::format("tmux not found — {}", hint.command.empty() ? hint.note : hint.command));
}

std::optional<std::string> side_by_side_tmux(const TmuxLookup& lookup) {
  std::optional<fs::path> dir = lookup.beside_dir;
  if (!dir) {
    auto exe_dir = service_exe_dir();
    if (!exe_dir) return std::nullopt;
    dir = fs::path(*exe_dir);
  }
  // The service's own folder is bound read-only inside the sandbox (client/agent_sandbox.h).
  if (auto found = platform::program_name_candidates(*dir, "tmux")) return found->string();
  return std::nullopt;
}

platform::ChildSpec tmux_child(std::vector<std::string> argv) {
  platform::ChildSpec spec;
  spec.argv = std::move(argv);
  // A hung tmux must not hold its caller forever.
  spec.time_limit = tmux_call_limit();
  return spec;
}

// Why a call that did not list the sessions tells nothing of them.
Error unanswered(const platform::ChildResult& r) {
  if (r.timed_out)
    return Error(ErrorKind::timed_out,
                 fmt::format("tmux did not answer within {} s", tmux_call_limit().count()));
  if (!r.exit_code)
    return Error(ErrorKind::unavailable, fmt::format("tmux was ended by signal {}", r.signal));
  const std::string said(text::trim(text::utf8_lossy(r.err)));
  return Error(ErrorKind::unavailable,
               fmt::format("tmux exited {}{}{}", *r.exit_code, said.empty() ? "" : ": ", said));
}

}  // namespace

Result<std::string> resolve_tmux_program(const TmuxLookup& lookup) {
  const auto side = side_by_side_tmux(lookup);
  if (!side) {
    if (auto found = machine_tmux(lookup)) return *found;
    return fail(tmux_not_found());
  }
  {
    std::lock_guard lock(probed_mutex);
    for (const std::string& known : probed_tmux_programs())
      if (known == *side) return *side;
  }
  if (probe_tmux(*side)) {
    std::lock_guard lock(probed_mutex);
    probed_tmux_programs().push_back(*side);
    return *side;
  }
  const auto other = machine_tmux(lookup);
  if (!other) {
    TV_ERROR(kLog, "bundled tmux cannot start a server, and there is no other tmux path={}", *side);
    return fail(tmux_not_found());
  }
  if (normalised_path_key(*other) == normalised_path_key(*side)) {
    const std::string text = fmt::format(
        "bundled tmux at {} failed its start probe and there is no other tmux on this machine; using it "
        "anyway",
        *side);
    if (decisions::log_throttle_allows("tmux.probe_failed_no_alt", text)) TV_WARN(kLog, "{}", text);
    return *side;
  }
  TV_ERROR(kLog, "bundled tmux cannot start a server; falling back to the machine's tmux path={} fallback={}",
           *side, *other);
  return *other;
}

Result<std::string> resolve_tmux_program() {
  return resolve_tmux_program(TmuxLookup{});
}

std::vector<std::string> tmux_program_command(std::string_view program, std::string_view) {
  // A server this starts reads no configuration file: a round can write the person's
  // ~/.tmux.conf, and a `run-shell` or hook there would run outside the sandbox.
  std::vector<std::string> argv{std::string(program), "-f", "/dev/null"};
  if (const auto socket = tmux_socket_override()) {
    argv.push_back("-L");
    argv.push_back(*socket);
  }
  return argv;
}

std::string exact_tmux_target(std::string_view session) {
  return fmt::format("={}:", session);
}

std::chrono::seconds tmux_call_limit() {
  constexpr std::chrono::seconds kDefault(20);
  const char* text = std::getenv("QUOBEL_TMUX_WAIT_SECONDS");
  if (text == nullptr) return kDefault;
  const std::string_view view(text);
  int seconds = 0;
  const auto [end, ec] = std::from_chars(view.data(), view.data() + view.size(), seconds);
  if (ec != std::errc() || end != view.data() + view.size() || seconds < 1 || seconds > kDefault.count())
    return kDefault;
  return std::chrono::seconds(seconds);
}

bool tmux_says_no_server(const platform::ChildResult& r) {
  if (r.timed_out || !r.exit_code || *r.exit_code != 1) return false;
  // tmux's own words, in the C locale whatever the environment says: it never sets its messages'.
  std::string_view said = text::trim(r.err);
  if (said.find('\n') != std::string_view::npos) return false;
  if (said.starts_with("no server running on ")) return true;
  return said.starts_with("error connecting to ") && said.ends_with(" (No such file or directory)");
}

bool tmux_says_no_session(const platform::ChildResult& r) {
  if (tmux_says_no_server(r)) return true;
  if (r.timed_out || !r.exit_code || *r.exit_code != 1) return false;
  const std::string_view said = text::trim(r.err);
  return said.find('\n') == std::string_view::npos && said.starts_with("can't find session: ");
}

Result<std::string> list_tmux_sessions_as(const std::vector<std::string>& command, std::string_view format) {
  std::vector<std::string> argv = command;
  argv.insert(argv.end(), {"list-sessions", "-F", std::string(format)});
  auto r = platform::run_child(tmux_child(std::move(argv)));
  if (!r) return fail(std::move(r.error()).context("Failed to list tmux sessions"));
  // No server running (or no socket yet) means no sessions; any other failure means nothing.
  if (tmux_says_no_server(*r)) return std::string();
  if (!r->success()) return fail(unanswered(*r).context("Failed to list tmux sessions"));
  return text::utf8_lossy(r->out);
}

Result<std::vector<std::string>> list_tmux_session_names(const std::vector<std::string>& command) {
  auto out = list_tmux_sessions_as(command, "#{session_name}");
  if (!out) return fail(std::move(out.error()));
  std::vector<std::string> names;
  std::string_view rest = *out;
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    std::string_view name = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    if (name.ends_with('\r')) name.remove_suffix(1);
    if (!name.empty()) names.emplace_back(name);
  }
  return names;
}

Result<std::vector<std::string>> list_tmux_sessions(const std::vector<std::string>& command) {
  auto names = list_tmux_session_names(command);
  if (names) std::erase_if(*names, [](const std::string& name) { return !is_service_session_name(name); });
  return names;
}

Result<std::vector<std::string>> list_tmux_sessions() {
  auto program = resolve_tmux_program();
  if (!program) return fail(std::move(program.error()));
  return list_tmux_sessions(tmux_program_command(*program));
}

std::vector<std::string> keep_vault_sessions(std::vector<std::string> names,
                                             const std::optional<std::string>& vault_tag) {
  if (!vault_tag) return names;
  std::erase_if(names, [&](const std::string& name) {
    const auto tag = session_name_vault_tag(name);
    return tag && *tag != *vault_tag;
  });
  return names;
}

std::optional<std::filesystem::path> current_vault_session_folder() {
  auto config = services::load_app_config();
  if (!config) return std::nullopt;
  // The folder the rounds are started in, and so tagged with.
  auto vault = models::app_config_vault_dir(*config);
  if (vault.empty()) return std::nullopt;
  return vault;
}

std::optional<std::string> current_vault_session_tag() {
  const auto vault = current_vault_session_folder();
  if (!vault) return std::nullopt;
  return vault_path_fnv_tag(*vault);
}

Result<std::vector<std::string>> list_round_tmux_sessions() {
  auto names = list_tmux_sessions();
  if (!names) return names;
  return keep_vault_sessions(std::move(*names), current_vault_session_tag());
}

Result<void> kill_tmux_session(std::string_view name) {
  auto program = resolve_tmux_program();
  if (!program) return fail(std::move(program.error()));
  std::vector<std::string> argv = tmux_program_command(*program, name);
  argv.insert(argv.end(), {"kill-session", "-t", exact_tmux_target(name)});
  platform::ChildSpec spec = tmux_child(std::move(argv));
  spec.out = platform::Stream::null_device;
  spec.err = platform::Stream::null_device;
  auto r = platform::run_child(spec);
  if (!r) return fail(std::move(r.error()).context("Failed to kill tmux session"));
  // A session that is gone already counts as ended.
  TV_INFO(kLog, "Killed tmux session: {}", name);
  return {};
}

void remove_session_folder(std::string_view name) {
  if (auto sentinel = completion_sentinel_path(name))
    (void)utils::remove_guarded(sentinel->parent_path(), utils::RemoveWhat::tree);
}

bool is_this_vaults_session(std::string_view name) {
  if (!is_service_session_name(name)) return false;
  const auto own = current_vault_session_tag();
  if (const auto tag = session_name_vault_tag(name)) return !own || *tag == *own;
  // A name without a vault tag (an older version's) tells nothing of its vault: it is this
  // vault's only while this vault's listing shows it running.
  auto live = list_round_tmux_sessions();
  return live && std::ranges::find(*live, name) != live->end();
}

namespace {

// The delayed reaps, each a thread owned here: the service's stop ends their waits early (the
// session is ended at once) and joins them. Never destroyed, as for the sweeper's thread.
platform::ThreadGroup& delayed_reaps() {
  static auto* group = new platform::ThreadGroup;
  return *group;
}

void reap_after_pause(std::stop_token stop, const std::string& name) {
  (void)platform::sleep_unless_stopped(stop, std::chrono::seconds(2));
  if (auto killed = kill_tmux_session(name); !killed)
    TV_WARN(kLog, "delayed reap of {} failed: {} (sweeper will retry)", name, killed.error().to_string());
  remove_session_folder(name);
}

}  // namespace

void reap_session_later(std::string name) {
  if (!is_this_vaults_session(name)) {
    TV_WARN(kLog, "not reaping {}: it is not one of this vault's sessions", name);
    return;
  }
  if (!delayed_reaps().start([name](std::stop_token stop) { reap_after_pause(stop, name); }))
    TV_ERROR(kLog, "could not start the thread that reaps {}; the sweeper will reap it", name);
}

void stop_delayed_reaps() {
  delayed_reaps().stop();
}

void resume_delayed_reaps() {
  delayed_reaps().resume();
}

std::optional<std::int64_t> tmux_server_pid(const std::vector<std::string>& command) {
  std::vector<std::string> argv = command;
  argv.insert(argv.end(), {"display-message", "-p", "#{pid}"});
  auto r = platform::run_child(tmux_child(std::move(argv)));
  if (!r || !r->success()) return std::nullopt;
  const std::string_view text = text::trim(r->out);
  std::int64_t pid = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (ec != std::errc{} || end != text.data() + text.size() || pid <= 0) return std::nullopt;
  return pid;
}

bool tmux_server_running(const std::vector<std::string>& command) {
  std::vector<std::string> argv = command;
  argv.insert(argv.end(), {"list-sessions", "-F", "#{session_name}"});
  platform::ChildSpec spec = tmux_child(std::move(argv));
  spec.out = platform::Stream::null_device;
  auto r = platform::run_child(spec);
  // When it cannot be asked, or does not answer, count it as running: then no server is taken
  // for ours.
  return !r || !tmux_says_no_server(*r);
}

void remember_own_tmux_server(std::int64_t pid) {
  std::lock_guard lock(own_servers_mu);
  own_servers().insert(pid);
}

bool is_own_tmux_server(std::int64_t pid) {
  std::lock_guard lock(own_servers_mu);
  return own_servers().contains(pid);
}

std::string normalised_path_key(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  return text::to_lower(ec ? path.string() : canonical.string());
}

bool groups_include_administrator(std::string_view groups) {
  std::size_t i = 0;
  while (i < groups.size()) {
    while (i < groups.size() && std::isspace(static_cast<unsigned char>(groups[i]))) ++i;
    std::size_t end = i;
    while (end < groups.size() && !std::isspace(static_cast<unsigned char>(groups[end]))) ++end;
    const std::string_view word = groups.substr(i, end - i);
    if (word == "admin" || word == "sudo" || word == "wheel") return true;
    i = end;
  }
  return false;
}

bool user_is_administrator(const std::vector<std::string>& id_command) {
  return user_is_administrator_as(::geteuid(), id_command);
}

bool user_is_administrator_as(std::uint32_t uid, const std::vector<std::string>& id_command) {
  // Root administers the machine whatever its groups are called.
  if (uid == 0) return true;
  auto r = platform::run_child(tmux_child(id_command));
  // The check only decides how an install hint reads: when it cannot be made, assume the
  // person may install.
  if (!r || !r->exit_code || !text::is_valid_utf8(r->out)) return true;
  return groups_include_administrator(r->out);
}

std::vector<InstallHintRow> install_hints() {
  static constexpr InstallHintRow kRows[] = {
      {"claude", "Claude Code CLI", "https://docs.anthropic.com/docs/en/setup"},
      {"codex", "Codex CLI", "https://github.com/openai/codex"},
      {"tmux", "tmux", kTmuxPage},
      {"bubblewrap", "Agent sandbox (bubblewrap)", "https://packages.debian.org/bookworm/bubblewrap"},
      {"git-bash", "Git for Windows", "https://git-scm.com/downloads/win"},
  };
  const bool codex = configured_harness_is_codex();
  std::vector<InstallHintRow> rows;
  for (const InstallHintRow& row : kRows) {
    if (row.program == "claude" && codex) continue;
    if (row.program == "codex" && !codex) continue;
    if (row.program == "git-bash") continue;  // Windows only
    rows.push_back(row);
  }
  return rows;
}

std::optional<InstallHintRow> install_hint_for(std::string_view program) {
  for (const InstallHintRow& row : install_hints())
    if (row.program == program) return row;
  return std::nullopt;
}

}  // namespace tavrin::integrations::agents
