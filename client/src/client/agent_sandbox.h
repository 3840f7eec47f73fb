// The one builder of the agents' sandbox, for both programs: every engine the service or the app
// runs, and every program they run for one (npm, the messaging importers), starts through it. A
// request names what it starts (SandboxedRun); the rows of that run (who watches it, what it may
// write besides its working folder) and the facts the calling program knows of this machine
// (SandboxFacts) make its inputs (platform::AgentSandbox), and platform/sandbox_plan.h turns those
// into the plan of mounts bubblewrap makes.
//
// What every run gets: the file system read-only, empty over the folders the person's
// closed-folders.json closes, over the app's private folder (the person's stamp key, that list,
// the token and the records) and over the login keyring's files; the login's keyring, session
// bus, X cookie and tmux sockets closed (platform::close_login_secrets); the configuration, the
// vault's ".quobel", the vault's folders that programs outside read as settings or run
// (vault_settings_places) and the trees the programs outside come from read-only; the vault's
// .git the session's own repository where the service made one for it, else read-only. A run
// that starts an engine works in the engines' homes of the app's own for its kind of run
// (client/engine_homes.h), writable whole and named by its environment, while the programs the
// app installed (but for an install) and the person's own engine folders stay read-only. An unattended run
// never starts outside it, nor where it leaves an abstract session bus open; a session the person watches
// starts without it only where it cannot run here, and says so in the log.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "client/engine_homes.h"
#include "client/sandbox_network.h"
#include "platform/agent_sandbox.h"

namespace tavrin::client {

// What a sandbox starts.
enum class SandboxedRun {
  round,             // an agent round in tmux that nobody watches
  person_session,    // a session in tmux the person watches: their own, the troubleshooting round
  step_session,      // one of the app's set-up steps in tmux (install, sign-in, first run)
  engine_run,        // an engine run without a terminal: the engine check, the troubleshooting
                     // summary, signing out, the review pass
  package_install,   // the app's Node.js checked, npm installing an engine
  messaging_import,  // the WhatsApp and Telegram programs of the import
};

// Whether the person watches the run (a person's session or a step): else nobody does, and it
// carries the unattended marker.
bool person_watches(SandboxedRun run);

// The kind of engine home a run works in: the rounds', the watched sessions', the steps' (and
// installs'), or the runs' without a terminal.
EngineHomeKind engine_home_kind(SandboxedRun run);

// What the program that starts a run knows of this machine. Each program fills its own (the
// service's services::service_sandbox_facts, the desktop's step sessions).
struct SandboxFacts {
  std::string home;                                    // what "~/" means; empty: none
  std::filesystem::path former_closed_folders_file;    // where closed-folders.json lay before
                                                       // it moved to the private folder
  std::filesystem::path vault;                         // empty: none
  std::optional<std::filesystem::path> config_folder;  // the service's configuration folder
  std::vector<std::filesystem::path> program_trees;    // what programs outside are run from
  std::optional<std::filesystem::path> node_runtime;   // the app's Node.js (npm installs and
                                                       // updates the engine there)
  std::optional<std::filesystem::path> exports;        // where the person's session's tools put
                                                       // originals
  // The size of the space of a run nobody watches (its layer, each of its private folders), in
  // bytes; 0: unbounded.
  std::uint64_t round_space_bytes = 0;
  std::optional<std::filesystem::path> session_files;  // every session's launch scripts
  // The doors of this program's sessions' own networks (client/sandbox_network.h); none: every
  // run has the machine's network.
  std::optional<SandboxNetworkFacts> network;
  std::optional<EngineHomes> engine_homes;            // none: the run gets no engine home
  std::optional<PersonEngineFolders> person_engines;  // the person's own: read-only inside
};

// The facts both programs know alike: `home`, where the list of closed folders lay before, the
// configuration folder ($TV_CONFIG_DIR when it is absolute) and the trees the programs outside
// come from (platform::trusted_program_trees). Each program adds its own.
SandboxFacts login_sandbox_facts(std::string home, std::filesystem::path former_closed_folders_file);

struct SandboxRequest {
  SandboxedRun run = SandboxedRun::round;
  std::filesystem::path working_folder;
  // Writable for this run alone: the session's own folder, a program's store, an install's
  // folders. Only what exists is bound.
  std::vector<std::filesystem::path> own_places;
  // The program run (an absolute path, or empty): its folder is kept in sight where it lies in a
  // private folder (/tmp), unless it is one of the program trees.
  std::filesystem::path program;
  // The session's own repository, which the service made for it (a session in tmux): inside,
  // the .git of the repository it works in. None: that .git is read-only inside.
  std::optional<std::filesystem::path> own_repository;
  // The round's layer of the vault (services/round_take/round_layer.h): the vault seen as an overlay
  // whose writes go to the round's own folder. Only a run nobody watches gets one; where it
  // cannot be mounted, the run is refused.
  std::optional<platform::SandboxLayer> layer;
  // With a layer held by a keeper, the round's whole writable world is that keeper's space (the
  // layer's upper folder lies at its top): its private folders, /dev/shm, its engine homes
  // (round_engine_home_places), the automation browser's folder ("browser") and these places
  // of its own (its own folder: "session") are folders of it; its own repository lies in it, the
  // objects it starts from outside it, read-only (own_repository_start). Places of
  // `own_places` stay where they are.
  std::vector<platform::SpacePlace> space_places;
  std::optional<std::filesystem::path> own_repository_start;
  // The run installs an engine: its proxy admits the package registry too (a package install's
  // always does).
  bool installs_engine = false;
  // What the engine does in its homes; none: what the run does (a package install installs
  // Codex, every other run works).
  std::optional<EngineHomeUse> engine_home;
  // Variables set inside for this run alone (a step's PATH), after the homes' own.
  EnvPairs environment;
};

// The vault's folders and files that programs outside read as settings or run: the note-taking
// app's configuration with its plug-ins (.obsidian), the engines' project settings, hooks and
// servers (.claude, .mcp.json, .codex) and the editor's tasks (.vscode). Read-only inside every
// run; the folders are made when missing, .mcp.json with no server in it, so nothing inside can
// make them for the programs outside.
std::vector<std::filesystem::path> vault_settings_places(const std::filesystem::path& vault);

// Where the service keeps the rounds' layers of `vault` (each round's space, and the objects its
// repository starts from): "<data>/Quobel/round-layers", on the disk of the person's own data.
// Where that lies inside the vault (the vault is the home folder, or the data folder is set in
// it), a layer there would lie inside the tree it is a layer of, which the overlay refuses: they
// lie in "<runtime folder>/quobel-round-layers" then ($XDG_RUNTIME_DIR, else /run/user/<uid>),
// private in every sandbox. Empty where there is no such place outside the vault. Covered in
// every sandbox, so that no round reads another's upper folder.
std::filesystem::path round_layers_folder(const std::filesystem::path& vault);

// The folder of a round's space that each of its private folders is ("/tmp" "tmp", "/var/tmp"
// "var-tmp", any other, a runtime folder, "run").
std::string_view round_space_private_folder(const std::filesystem::path& folder);

// The sandbox's inputs for `request`. Makes the private folder (0700) when missing, so that it
// is covered from the first run on, and the engines' homes where the run works in them.
platform::AgentSandbox agent_run_sandbox(const SandboxRequest& request, const SandboxFacts& facts);

// The command that runs `command` for `request`, inside the sandbox when it runs here. Where it
// cannot run (or leaves an abstract session bus open where the kernel has no Landlock scoping),
// a run nobody watches is refused ("the agents' sandbox cannot run here, so the round was not
// started: <why>", kind unavailable); a watched one starts `command` as it is where the sandbox
// cannot run (and in it, with a warning, where only the bus is open). Blocking (the sandbox is
// tried first). What the agents must not change and is missing is made first (the vault's
// settings places among it); what cannot be made is a refusal too.
// Run from inside a sandbox already (the app's own command in a step's shell), `command` runs as
// it stands: held by that sandbox, in which no other can be made. `planned`, when given, is set
// to the plan the command runs in (none where it runs without one).
Result<std::vector<std::string>> sandboxed_command(const SandboxRequest& request, const SandboxFacts& facts,
                                                   const std::vector<std::string>& command,
                                                   std::optional<platform::SandboxPlan>* planned = nullptr);

}  // namespace tavrin::client
