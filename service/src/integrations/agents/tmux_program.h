// The terminal multiplexer the agent sessions run in: which program (a tmux beside the service,
// tried once with a start probe, else the machine's), the command every call starts from, and
// listing and ending the service's sessions. Every call is a blocking child run by argv.
//
// The sessions live on tmux's default server. QUOBEL_TMUX_SOCKET (for tests) puts
// every call but the start probe on the private server "-L <name>", so a test's clean-up can
// never reach a person's own tmux.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tavrin::platform {
struct ChildResult;
}

namespace tavrin::integrations::agents {

// Where the multiplexer is looked for; the defaults are the service's own.
struct TmuxLookup {
  // The side-by-side folder; none: the running executable's.
  std::optional<std::filesystem::path> beside_dir;
  // The machine's program by name; empty: `platform::find_trusted_program`.
  std::function<std::optional<std::string>(std::string_view)> machine;
};

// The multiplexer to run now: the side-by-side "tmux" once it has passed its start probe
// (remembered for the process), else the machine's "tmux" from the system's program folders
// (never PATH, never the person's folders: it runs outside the sandbox). Fails (not_found)
// with "tmux not found — " and how to install it: the Debian command, or whom to ask for it.
Result<std::string> resolve_tmux_program(const TmuxLookup& lookup);
Result<std::string> resolve_tmux_program();

// The argv a multiplexer call starts from: the program, and "-L <QUOBEL_TMUX_SOCKET>" when that
// is set. The session is passed for the Windows multiplexer's sake; it adds nothing here.
std::vector<std::string> tmux_program_command(std::string_view program, std::string_view session = {});

// "=<name>:": exactly that session (tmux would otherwise take a unique prefix of the name).
std::string exact_tmux_target(std::string_view session);

// How long one multiplexer call may run before it is ended and counts as unanswered:
// QUOBEL_TMUX_WAIT_SECONDS (1 to 20; read on every call, for tests), else 20 seconds.
std::chrono::seconds tmux_call_limit();

// Whether a finished call is tmux saying that no server runs at its socket: it exited 1 with
// "no server running on <socket>" (nothing listens there) or "error connecting to <socket> (No
// such file or directory)". Only then does a failed call mean "no sessions": one ended by its
// time limit or a signal, or failing any other way, says nothing about the sessions.
bool tmux_says_no_server(const platform::ChildResult& result);
// The same, or tmux saying that the session a call named is not there ("can't find session:
// <name>"): the call's session has ended.
bool tmux_says_no_session(const platform::ChildResult& result);

// What `list-sessions -F <format>` prints on the server `command` reaches, a line a session,
// invalid UTF-8 replaced; empty when no server runs there (tmux_says_no_server). Fails with
// "Failed to list tmux sessions" when tmux cannot be started, and also (unavailable) when it did
// not say which sessions run: ended by its time limit or a signal, or any other failure. A
// caller never reads that as "none".
Result<std::string> list_tmux_sessions_as(const std::vector<std::string>& command, std::string_view format);

// Every session name of the server `command` reaches, in tmux's order (list_tmux_sessions_as).
Result<std::vector<std::string>> list_tmux_session_names(const std::vector<std::string>& command);

// The "qbl-" and "tv-" sessions of that list.
Result<std::vector<std::string>> list_tmux_sessions(const std::vector<std::string>& command);
Result<std::vector<std::string>> list_tmux_sessions();

// `names` without the sessions tagged for another vault than `vault_tag`; untagged names stay.
// No tag keeps them all.
std::vector<std::string> keep_vault_sessions(std::vector<std::string> names,
                                             const std::optional<std::string>& vault_tag);

// The configured vault folder (`app_config_vault_dir`: the folder rounds start in, and are
// tagged with), and its tag; none without one or without a readable configuration.
std::optional<std::filesystem::path> current_vault_session_folder();
std::optional<std::string> current_vault_session_tag();

// This vault's sessions: `list_tmux_sessions` kept by `current_vault_session_tag`.
Result<std::vector<std::string>> list_round_tmux_sessions();

// Ends the session by its exact name; one that is gone already counts as ended. Logs
// "Killed tmux session: <name>".
Result<void> kill_tmux_session(std::string_view name);

// Removes the session's own folder (session_own_dir), its completion sentinel in it, as every
// tree a round or session made goes: utils::remove_guarded, through no link.
void remove_session_folder(std::string_view name);

// Whether `name` may be ended by the service: a "qbl-"/"tv-" session not tagged for another
// vault than the configured one; one without a vault tag only while it runs (a tmux call).
bool is_this_vaults_session(std::string_view name);

// Ends this vault's session two seconds from now on a thread of its own and deletes its
// completion sentinel. Another vault's session or a name that is not the service's is left
// alone (logged). When the thread cannot be started, the sweeper reaps the session later.
void reap_session_later(std::string name);
// Ends the waits of the reaps under way (each ends its session now) and joins their threads.
// Blocking; for the service's stop.
void stop_delayed_reaps();
// Lets reaps start again after that stop, for a process that runs another service after it.
void resume_delayed_reaps();

// The process id of the server `command` reaches; none when no server answers.
std::optional<std::int64_t> tmux_server_pid(const std::vector<std::string>& command);
// Whether a server runs there: false only when tmux says none does (tmux_says_no_server); true
// also when tmux cannot be asked or does not answer in time.
bool tmux_server_running(const std::vector<std::string>& command);
// The servers this service started for its own sessions, by process id, for this process's
// life: only those are ever stopped whole ("kill-server").
void remember_own_tmux_server(std::int64_t pid);
bool is_own_tmux_server(std::int64_t pid);

// The canonical form of a path, lower-cased (the path itself, lower-cased, when it cannot be
// resolved): two program paths with the same key are the same program.
std::string normalised_path_key(const std::filesystem::path& path);

// A program the service needs, as the install hints list it.
struct InstallHintRow {
  std::string_view program;
  std::string_view label;
  std::string_view docs_url;
};

// Whether the person administers this machine: root, or one of the groups "id -Gn" prints is
// "admin", "sudo" or "wheel" (exact words). A failed run, or output that is not UTF-8, counts
// as yes.
bool user_is_administrator(const std::vector<std::string>& id_command = {"/usr/bin/id", "-Gn"});
// The same for the user `uid`, whose groups `id_command` prints.
bool user_is_administrator_as(std::uint32_t uid, const std::vector<std::string>& id_command);
// The same test over the printed group words.
bool groups_include_administrator(std::string_view groups);

// The rows that apply here, in order: Claude Code's or the Codex CLI's (by the configured
// engine), tmux, then bubblewrap (the agents' sandbox). Git for Windows applies on Windows only.
std::vector<InstallHintRow> install_hints();
// The first applicable row for `program`; none when there is none.
std::optional<InstallHintRow> install_hint_for(std::string_view program);

}  // namespace tavrin::integrations::agents
