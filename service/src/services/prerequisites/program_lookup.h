// Turning a tool name ("claude", "codex", "tmux", "git", "git-bash") into the program to run: one
// search, in a fixed order, with no cache. Absent and Unknown stay apart to the caller, so a slow
// or broken shell never reads as "not installed".
//
// The Windows forms (candidate names, the registry and where.exe output, %VAR% expansion, the Git
// install root) are pure functions here, kept under test; this edition searches the Linux way.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::services {

struct ProgramLookup {
  enum class State { found, absent, unknown };
  State state = State::unknown;
  std::string path;  // only when found

  static ProgramLookup found(std::string p) { return {State::found, std::move(p)}; }
  static ProgramLookup absent() { return {State::absent, {}}; }
  static ProgramLookup unknown() { return {State::unknown, {}}; }
  bool is_found() const { return state == State::found; }
  bool operator==(const ProgramLookup&) const = default;
};

// Where the search looks; the defaults are the running service's own.
struct ProgramSearchPlaces {
  std::optional<std::filesystem::path> service_dir;   // none: the running executable's folder
  std::optional<std::filesystem::path> home;          // none: the user's home folder
  std::optional<std::filesystem::path> node_runtime;  // none: the app-managed runtime, when present
  bool defaults = true;                               // false: only the places given here (tests)
  // none: where the app installs the engines it runs (client::EngineHomes::program_folders)
  std::optional<std::vector<std::filesystem::path>> engine_programs;
};

// The search, first hit wins: the service's own folder (bare names with the run bit), the
// folders the app installs the engines into (its own Claude Code and Codex), the per-user folders
// ".local/bin", "node_modules/.bin", ".npm-global/bin", ".bun/bin",
// ".volta/bin", the ".nvm/versions/node" and ".fnm/node-versions" entries from the one sorting
// highest (path order), the app-managed Node.js runtime's "bin", then the service's PATH:
// Found, or Absent when no entry has it. Rounds can write every one of these folders: this is
// the search for the engines, which only ever run in the agents' sandbox; a program run outside
// it comes from platform::find_trusted_program.
ProgramLookup find_program_executable(std::string_view name, const ProgramSearchPlaces& places);
ProgramLookup find_program_executable(std::string_view name);

// An existing regular file (links followed) we may run.
bool path_is_runnable_file(const std::filesystem::path& path);

// The person's login shell asked `command -v` with the name as "$1" only, never as script text.
// A shell still running at `limit` is ended with its process group: Unknown, with a warning.
ProgramLookup login_shell_command_lookup(std::string_view name);
ProgramLookup login_shell_command_lookup(std::string_view name, const std::string& shell,
                                         std::chrono::milliseconds limit);

// --- Windows forms ---

// N.exe, N.cmd, N.bat, N.ps1, N; for "tmux" with `psmux_first`, psmux's five first.
std::vector<std::string> windows_program_candidates(std::string_view name, bool psmux_first);

// The `Path` value in the output of "reg query <key> /v Path"; none when no line carries one.
std::optional<std::string> parse_reg_query_path(std::string_view output);

// where.exe's answer from its exit code and output: the first non-empty trimmed line when it is
// an absolute path; Absent on a non-zero exit; Unknown otherwise.
ProgramLookup parse_where_output(int exit_code, std::string_view output);

// %NAME% replaced by the variable of `lookup` when the name is not empty and the variable is
// set; otherwise copied as written ("%%" stays "%%").
std::string expand_percent_env_refs(
    std::string_view text, const std::function<std::optional<std::string>(const std::string&)>& lookup);
std::string expand_percent_env_refs(std::string_view text);

struct InstallRootSpec {
  std::vector<std::string_view> candidates;  // relative, "/"-separated
  std::size_t levels_up = 1;
};
// A sibling program below the install root of `found_program`: the first candidate `is_wanted`
// approves. None for a path too short to go up from.
std::optional<std::string> find_in_install_root(std::string_view found_program, const InstallRootSpec& spec,
                                                bool windows,
                                                const std::function<bool(const std::string&)>& is_wanted);

// The Git for Windows shell below Git's install root, from the found `git`.
InstallRootSpec git_install_root_spec();

// The service's own program name: on Windows the file name without an exact ".exe" ending,
// elsewhere `plain_name`.
std::string tool_name_strip_exe(std::string_view plain_name, std::string_view windows_file_name,
                                bool windows);

}  // namespace tavrin::services
