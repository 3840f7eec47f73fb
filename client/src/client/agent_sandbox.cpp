#include "client/agent_sandbox.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "base/log.h"
#include "client/closed_folders.h"
#include "client/person_stamp.h"
#include "platform/atomic_file.h"
#include "platform/environment.h"
#include "platform/host.h"
#include "platform/program_lookup.h"
#include "platform/sandbox_plan.h"

namespace tavrin::client {

namespace fs = std::filesystem;

namespace {
constexpr std::string_view kLog = "tavrin::client::agent_sandbox";
constexpr std::string_view kMcpFile = ".mcp.json";

// What each run may write and see besides its working folder and what every run gets.
struct RunRow {
  SandboxedRun run;
  bool person_watches;
  bool engine_folders;   // the engines' homes of the app's own
  bool node_runtime;     // the app's Node.js, where npm installs and updates the engine: what
                         // is installed there runs in every kind of run, so only an install
                         // writes it (the install step through its engine home's use)
  bool exports;          // where the tools put the originals the person's session exports:
                         // a run nobody watches exports into its own /tmp, which nothing outside reads
  bool session_files;    // every session's launch scripts, in sight read-only
  bool reads_work_only;  // the working folder is only read: the run answers on its output
};

constexpr RunRow kRows[] = {
    // run                            watched engine node   exports sessions reads only
    {SandboxedRun::round, false, true, false, false, true, false},
    {SandboxedRun::person_session, true, true, false, true, true, false},
    {SandboxedRun::step_session, true, true, false, false, false, false},
    // The review pass and the engine's checks answer on their output: the vault stays read-only.
    {SandboxedRun::engine_run, false, true, false, false, false, true},
    {SandboxedRun::package_install, false, true, true, false, false, false},
    // A messaging program writes its own store (the request's own place) and nothing else.
    {SandboxedRun::messaging_import, false, false, false, false, false, false},
};

const RunRow& row_of(SandboxedRun run) {
  return *std::find_if(std::begin(kRows), std::end(kRows),
                       [run](const RunRow& row) { return row.run == run; });
}

// The repository the session works in (the nearest ".git" on the way up): its .git the
// session's own repository when it has one, else read-only; its ".quobel" read-only. git outside
// runs in the vault too, and a setting, a hook, a reference or a file written from a round in
// its .git would be read there, outside the sandbox; the app reads its configuration from
// ".quobel".
void keep_git_settings(platform::AgentSandbox& sandbox, const SandboxRequest& request) {
  std::error_code ec;
  fs::path folder = fs::weakly_canonical(request.working_folder, ec);
  if (ec || !folder.is_absolute()) return;
  for (;; folder = folder.parent_path()) {
    const fs::path git = folder / ".git";
    const auto type = fs::symlink_status(git, ec).type();
    if (type == fs::file_type::directory) {
      sandbox.git_folder = git;
      sandbox.own_repository = request.own_repository;
      if (fs::exists(folder / ".quobel", ec)) sandbox.read_only_folders.push_back(folder / ".quobel");
      return;
    }
    // A ".git" file names the repository elsewhere: what it names is git's outside too.
    if (type != fs::file_type::not_found && type != fs::file_type::none) {
      sandbox.read_only_files.push_back(git);
      return;
    }
    if (folder == folder.root_path()) return;
  }
}

std::optional<fs::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value != '/') return std::nullopt;
  return fs::path(value);
}

// Whether `place` is `folder` or lies below it, each as its links resolve (the part that exists).
bool lies_within(const fs::path& place, const fs::path& folder) {
  std::error_code ec;
  const fs::path real_place = fs::weakly_canonical(place, ec);
  if (ec) return false;
  const fs::path real_folder = fs::weakly_canonical(folder, ec);
  if (ec) return false;
  const fs::path rel = real_place.lexically_relative(real_folder);
  return !rel.empty() && *rel.begin() != "..";
}

// What an engine works in: the homes of the app's own for what the run does, writable whole (so
// the engine's own lock, backup and rename work there) and named by the run's environment, made
// when missing (only what exists is bound). The person's own engine folders are read-only where
// they lie in a writable place (elsewhere they are already), never made. The automation
// browser's folder is the round's browser tool's.
void add_engine_homes(platform::AgentSandbox& sandbox, const SandboxRequest& request,
                      const SandboxFacts& facts) {
  if (facts.engine_homes) {
    const EngineHomes& homes = *facts.engine_homes;
    const EngineHomeUse use = request.engine_home.value_or(
        request.run == SandboxedRun::package_install ? EngineHomeUse::install_codex : EngineHomeUse::work);
    const EngineHomeKind kind = engine_home_kind(request.run);
    if (auto made = make_engine_homes(homes); !made)
      TV_WARN(kLog, "agent sandbox: the engines' homes: {}", made.error().to_string());
    for (fs::path& place : engine_home_writable(homes, use, kind))
      sandbox.writable_folders.push_back(std::move(place));
    for (auto& pair : engine_home_environment(homes, use, kind)) sandbox.set_env.push_back(std::move(pair));
  }
  if (facts.person_engines) {
    std::error_code ec;
    for (const fs::path& place : facts.person_engines->all())
      if (fs::exists(place, ec)) sandbox.read_only_files.push_back(place);
  }
  if (!facts.home.empty()) sandbox.writable_folders.push_back(fs::path(facts.home) / ".browser-automation");
}

// The folders on this program's PATH, which the person's shells and programs run from:
// read-only wherever a run could otherwise write them.
void keep_path_folders(platform::AgentSandbox& sandbox) {
  const auto path = platform::env_text("PATH");
  if (!path) return;
  std::string_view rest = *path;
  std::error_code ec;
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const fs::path entry(rest.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (entry.is_absolute() && fs::is_directory(entry, ec)) sandbox.read_only_files.push_back(entry);
  }
}

// The vault's settings places, read-only (made when missing by sandboxed_command).
void keep_vault_settings(platform::AgentSandbox& sandbox, const fs::path& vault) {
  std::error_code ec;
  if (vault.empty() || !fs::is_directory(vault, ec)) return;
  for (const fs::path& place : vault_settings_places(vault))
    (place.filename() == kMcpFile ? sandbox.read_only_files : sandbox.read_only_folders).push_back(place);
}

// A missing .mcp.json is made holding no server, so that the empty file made in its place is not
// one the engines outside stumble on.
void make_mcp_file(const fs::path& vault) {
  std::error_code ec;
  if (vault.empty() || !fs::is_directory(vault, ec)) return;
  const fs::path file = vault / kMcpFile;
  const int err =
      platform::write_new_file_at(AT_FDCWD, file.c_str(), "{\"mcpServers\": {}}\n", {.mode = 0644});
  if (err != 0 && err != EEXIST) TV_WARN(kLog, "agent sandbox: could not write {}", file.string());
}

// The closed folders, the private folder and the keyring's files: empty inside.
void close_folders(platform::AgentSandbox& sandbox, const SandboxFacts& facts) {
  for (const std::string& entry :
       closed_folder_entries(settled_closed_folders_file(facts.former_closed_folders_file))) {
    const std::string folder = expand_home_entry(entry, facts.home);
    if (!folder.empty()) sandbox.empty_folders.emplace_back(folder);
  }
  // Covered whatever the list says: an agent that read the key could stamp its own OK, and the
  // list of closed folders lies beside it.
  if (auto made = private_folder(); !made)
    TV_WARN(kLog, "agent sandbox: the private folder could not be made ({}); it is covered once it exists",
            made.error().to_string());
  sandbox.empty_folders.push_back(person_stamp_key_path().parent_path());
  sandbox.empty_folders.push_back(platform::data_home() / "Quobel" / "round-layers");
  if (const fs::path layers = round_layers_folder(facts.vault);
      !layers.empty() && layers != sandbox.empty_folders.back())
    sandbox.empty_folders.push_back(layers);
  // The login keyring's files, whatever the person's list says.
  if (!facts.home.empty()) sandbox.empty_folders.push_back(fs::path(facts.home) / ".local/share/keyrings");
  sandbox.empty_folders.push_back(platform::data_home() / "keyrings");
}

// The program's own folder stays in sight when it lies in a private folder (/tmp), unless it is
// one the programs outside come from, which stays read-only inside.
void keep_program_in_sight(platform::AgentSandbox& sandbox, const SandboxRequest& request,
                           const SandboxFacts& facts) {
  if (!request.program.is_absolute()) return;
  std::error_code ec;
  const fs::path real = fs::weakly_canonical(request.program.parent_path(), ec);
  if (ec) return;
  const bool trusted =
      std::any_of(facts.program_trees.begin(), facts.program_trees.end(), [&](const fs::path& tree) {
        const auto rel = real.lexically_relative(tree);
        return !rel.empty() && *rel.begin() != "..";
      });
  if (!trusted) sandbox.work_folders.push_back(real);
}

// The app's own data where it lies in the vault the round's layer shows (the vault is the home
// folder, or the data folder is set inside it): its engine homes' templates, its programs, its
// caches and records, and the app's Node.js beside them are the app's, which no round changes,
// and its take may bring nothing there: read-only (made when missing, so that nothing inside
// makes them), the round's own homes bound over them from its space.
void keep_app_data_from_layer(platform::AgentSandbox& sandbox, const SandboxRequest& request,
                              const SandboxFacts& facts) {
  if (!request.layer || !facts.engine_homes) return;
  for (const fs::path& own : {facts.engine_homes->root.parent_path(), facts.engine_homes->node.parent_path()})
    if (lies_within(own, request.layer->lower)) sandbox.read_only_folders.push_back(own);
}

// A round's space (SandboxRequest::space_places): every place it writes besides its layer is a
// folder of the space its layer's keeper holds.
void keep_round_in_space(platform::AgentSandbox& sandbox, const SandboxRequest& request,
                         const SandboxFacts& facts) {
  if (!request.layer || !request.layer->keeper) return;
  sandbox.space = request.layer->upper.parent_path();
  for (const fs::path& folder : sandbox.private_folders)
    sandbox.space_places.push_back({folder, std::string(round_space_private_folder(folder))});
  sandbox.space_places.push_back({"/dev/shm", "shm"});
  if (facts.engine_homes)
    for (auto& [at, folder] : round_engine_home_places(*facts.engine_homes))
      sandbox.space_places.push_back({at, folder});
  if (!facts.home.empty())
    sandbox.space_places.push_back({fs::path(facts.home) / ".browser-automation", "browser"});
  for (const platform::SpacePlace& place : request.space_places) {
    sandbox.writable_folders.push_back(place.at);
    sandbox.space_places.push_back(place);
  }
  sandbox.own_repository_start = request.own_repository_start;
}

// Which runs get a network of their own: every run of an engine or for one. The messaging
// programs reach their services as the person's programs do.
void add_run_network(platform::AgentSandbox& sandbox, const SandboxRequest& request,
                     const SandboxFacts& facts) {
  if (!facts.network || request.run == SandboxedRun::messaging_import) return;
  add_own_network(sandbox, *facts.network,
                  request.installs_engine || request.run == SandboxedRun::package_install);
}

}  // namespace

std::vector<fs::path> vault_settings_places(const fs::path& vault) {
  return {vault / ".obsidian", vault / ".claude", vault / kMcpFile, vault / ".codex", vault / ".vscode"};
}

EngineHomeKind engine_home_kind(SandboxedRun run) {
  switch (run) {
    case SandboxedRun::round:
      return EngineHomeKind::round;
    case SandboxedRun::person_session:
      return EngineHomeKind::attended;
    case SandboxedRun::step_session:
    case SandboxedRun::package_install:
      return EngineHomeKind::steps;
    case SandboxedRun::engine_run:
    case SandboxedRun::messaging_import:
      return EngineHomeKind::check;
  }
  return EngineHomeKind::round;
}

bool person_watches(SandboxedRun run) {
  return row_of(run).person_watches;
}

SandboxFacts login_sandbox_facts(std::string home, fs::path former_closed_folders_file) {
  SandboxFacts facts;
  facts.home = std::move(home);
  facts.former_closed_folders_file = std::move(former_closed_folders_file);
  facts.config_folder = absolute_env("TV_CONFIG_DIR");
  facts.program_trees = platform::trusted_program_trees();
  return facts;
}

fs::path round_layers_folder(const fs::path& vault) {
  const fs::path on_disk = platform::data_home() / "Quobel" / "round-layers";
  if (vault.empty() || !lies_within(on_disk, vault)) return on_disk;
  fs::path runtime;
  if (const auto named = absolute_env("XDG_RUNTIME_DIR"))
    runtime = *named;
  else if (std::error_code ec; fs::is_directory(fs::path("/run/user") / std::to_string(::getuid()), ec))
    runtime = fs::path("/run/user") / std::to_string(::getuid());
  if (runtime.empty()) return {};
  const fs::path in_runtime = runtime / "quobel-round-layers";
  return lies_within(in_runtime, vault) ? fs::path() : in_runtime;
}

std::string_view round_space_private_folder(const fs::path& folder) {
  if (folder == "/tmp") return "tmp";
  if (folder == "/var/tmp") return "var-tmp";
  return "run";
}

platform::AgentSandbox agent_run_sandbox(const SandboxRequest& request, const SandboxFacts& facts) {
  const RunRow& row = row_of(request.run);
  platform::AgentSandbox sandbox;
  sandbox.program = platform::bubblewrap_program();
  sandbox.unattended = !row.person_watches;
  sandbox.working_folder_read_only = row.reads_work_only;
  close_folders(sandbox, facts);
  if (row.engine_folders) add_engine_homes(sandbox, request, facts);
  for (const auto& pair : request.environment) sandbox.set_env.push_back(pair);
  if (row.node_runtime && facts.node_runtime) sandbox.writable_folders.push_back(*facts.node_runtime);
  if (row.exports && facts.exports) sandbox.writable_folders.push_back(*facts.exports);
  // The session files lie in the runtime folder, which is private inside: in sight, read-only. A
  // round that could rewrite another session's launch script would run its commands there.
  if (row.session_files && facts.session_files) sandbox.work_folders.push_back(*facts.session_files);
  for (const fs::path& place : request.own_places) sandbox.writable_folders.push_back(place);
  // What the programs outside run comes from these; read-only inside, a round run as root cannot
  // change them either.
  for (const fs::path& tree : facts.program_trees) sandbox.read_only_files.push_back(tree);
  // The configuration and the vault's ".quobel" (the app's configuration): read-only, made when
  // missing so that nothing inside can make them for the app's next start.
  if (facts.config_folder) sandbox.read_only_folders.push_back(*facts.config_folder);
  std::error_code ec;
  if (!facts.vault.empty() && fs::is_directory(facts.vault, ec))
    sandbox.read_only_folders.push_back(facts.vault / ".quobel");
  keep_vault_settings(sandbox, facts.vault);
  keep_path_folders(sandbox);
  keep_program_in_sight(sandbox, request, facts);
  platform::close_login_secrets(sandbox);
  // A run nobody watches fills only a space of its own: its /tmp and runtime folder are bounded
  // as its layer is.
  if (!row.person_watches) sandbox.private_folder_bytes = facts.round_space_bytes;
  keep_git_settings(sandbox, request);
  if (!row.person_watches) {
    sandbox.layer = request.layer;
    keep_app_data_from_layer(sandbox, request, facts);
    keep_round_in_space(sandbox, request, facts);
  }
  add_run_network(sandbox, request, facts);
  return sandbox;
}

Result<std::vector<std::string>> sandboxed_command(const SandboxRequest& request, const SandboxFacts& facts,
                                                   const std::vector<std::string>& command,
                                                   std::optional<platform::SandboxPlan>* planned) {
  if (planned) planned->reset();
  if (platform::in_agent_sandbox()) return command;
  const platform::AgentSandbox sandbox = agent_run_sandbox(request, facts);
  const bool watched = person_watches(request.run);
  make_mcp_file(facts.vault);
  auto runs = platform::make_read_only_files(sandbox);
  if (!runs)
    runs =
        fail(std::move(runs.error()).context("a file the agents must not change cannot be kept from them"));
  if (runs) {
    // The sandbox first, then its layer: each failure in its own words.
    platform::AgentSandbox unlayered = sandbox;
    unlayered.layer.reset();
    runs = platform::probe_agent_sandbox(unlayered, request.working_folder);
    if (runs && sandbox.layer)
      runs = platform::probe_sandbox_layer(sandbox.program, sandbox.layer->upper.parent_path().parent_path());
  }
  if (runs) {
    if (const auto gap = platform::agent_sandbox_gap(sandbox)) {
      if (!watched)
        return fail(Error(ErrorKind::unavailable, *gap)
                        .context("the agents' sandbox cannot run here, so the round was not started"));
      TV_WARN(kLog, "agent sandbox: {}; the person's own session starts in it all the same", *gap);
    }
    platform::SandboxPlan plan = platform::plan_sandbox(sandbox, request.working_folder);
    TV_DEBUG(kLog, "agent sandbox: {}", fmt::join(platform::sandbox_plan_lines(plan), "; "));
    std::vector<std::string> argv = platform::bwrap_argv(plan, command);
    if (planned) *planned = std::move(plan);
    return argv;
  }
  if (!watched)
    return fail(
        std::move(runs.error()).context("the agents' sandbox cannot run here, so the round was not started"));
  TV_WARN(kLog, "agent sandbox: it cannot run here ({}); the person's own session starts without it",
          runs.error().to_string());
  return command;
}

}  // namespace tavrin::client
