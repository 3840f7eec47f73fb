// Which vault this process serves and where the application's own files lie: the start-up
// vault from the command line, the vault and cache folders, the agent working folder, and the
// lookup of helper programs shipped with the application.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "decisions/money_round/set_note.h"

namespace tavrin::desktop {

// The command line after the program name, as the start-up reads it: the first argument that
// is exactly "--vault" (value: the next argument) or begins with "--vault=" (value: the rest)
// decides; the value counts only when it is not blank, and is kept untrimmed.
std::optional<std::string> read_vault_override(std::span<const std::string> args);
// True when some argument is exactly "--vault" or begins with "--vault=", whatever its value.
bool has_vault_argument(std::span<const std::string> args);

// Fixes the process's start-up vault once (before other threads start). A relative path is made
// absolute against the current folder, so it keeps naming the same folder after the start-up
// moves into the agent folder.
void set_startup_vault(const std::optional<std::string>& value);
const std::optional<std::filesystem::path>& startup_vault();

// The start-up vault, else the default vault: the folder $QUOBEL_VAULT names when it is not
// blank (the service's scripts/run serves the same), else the home folder joined with "Quobel".
std::filesystem::path current_vault_dir();
// current_vault_dir() as text, each byte sequence that is not UTF-8 shown as U+FFFD: the vault
// text the period and letter commands hand on.
std::string current_vault_display();
std::filesystem::path default_vault_dir();
// Makes a relative $QUOBEL_VAULT absolute against the current folder, in the environment, so it
// names the same folder after the start-up moves and in the processes this one starts. Start-up,
// before other threads run.
void fix_default_vault_variable();

// True when `folder` holds a folder ".quobel", or else a folder "Registry".
bool vault_is_ours(const std::filesystem::path& folder);
// current_vault_dir()/.quobel/config.json (it need not exist).
std::filesystem::path vault_config_json_path();
// The `locale` of a config.json exactly as stored; none when the file cannot be read, is not a
// JSON object, or its `locale` is missing, not text or blank once trimmed.
std::optional<std::string> locale_from_config_file(const std::filesystem::path& config);
// The current vault's stored locale; when it has none and the vault was chosen at start-up, the
// default vault's.
std::optional<std::string> configured_locale();
// A configuration file is a few kilobytes; one far larger is not read as one.
inline constexpr std::size_t kConfigFileReadLimit = std::size_t{8} << 20;
// A config.json file's top-level JSON object; none when it cannot be read (a FIFO, a huge file)
// or is no object.
std::optional<nlohmann::json> config_file_object(const std::filesystem::path& config);
// The current vault's config.json as a JSON object, read on each call; none when it cannot be
// read (a FIFO, a huge file) or is no object. The one reader of the engine keys.
std::optional<nlohmann::json> vault_config_object();
// Whether the current vault's config.json chooses the Codex engine (`agent_harness` "codex"),
// read on each call; an unreadable file is not Codex.
bool agent_harness_is_codex();

// <cache>/vaults/<vault cache key>; none without a local data folder.
std::optional<std::filesystem::path> gui_vault_cache_dir(const std::filesystem::path& vault);
// The vault's agent folder: its cache folder joined with "agent-cwd"; none as above.
std::optional<std::filesystem::path> agent_work_dir(const std::filesystem::path& vault);

// The form in which two folder texts are compared: trimmed, trailing "/" and "\" dropped, "\"
// turned into "/", lower-cased with the full Unicode rules.
std::string folder_compare_key(std::string_view folder);

// What the session-folder rule looks at.
struct SessionFolderFacts {
  std::string vault;
  std::string agent;
  std::string home;
  bool vault_exists = false;
  bool vault_is_ours = false;
};
// The one rule for the folder a terminal session starts in. The candidate (the agent folder when
// `scratch`, else the vault folder, trimmed) is refused when empty or when it is the home folder;
// the vault further when it is missing or not one of ours. Returns the folder or the refusal.
Result<std::filesystem::path> choose_session_folder(bool scratch, const SessionFolderFacts& facts);
// The agent mode of that rule for a folder text and a home folder text.
Result<std::filesystem::path> choose_agent_folder(std::string_view folder, std::string_view home);
// The rule applied to this process's facts: "scratch" (exactly) picks the current vault's agent
// folder, created when missing; any other word or none picks the vault. A refusal is logged under
// "session" as "refusing to open a pane: {refusal}".
Result<std::filesystem::path> resolve_session_folder(const std::optional<std::string>& workspace);

// Start-up step: creates the agent folder of the current vault and moves the process into it,
// logging the outcome under "floor". Never fails.
void enter_agent_folder();

// "{name} is missing. This installation is damaged — reinstalling fixes it. Looked in: {places}",
// the places joined with ", ".
std::string missing_install_file_message(std::string_view name, const std::vector<std::string>& looked_in);

// Finds a helper program shipped with the application: beside the executable, then in
// `resource_dir` (when known), then on PATH. `name` must be one plain file name. Returns the path
// or the error text that lists where it looked. Writes the place found to standard error.
Result<std::string> locate_helper_program(std::string_view name,
                                          const std::optional<std::filesystem::path>& resource_dir);

// The terminal-multiplexer session name of an agent step.
enum class StepSessionKind { install, signin, claude_firstrun };
std::string step_session_name(StepSessionKind kind);

// A money set as the money screens list it.
using MoneySet = decisions::SetSummary;
// The wanted slug when some set has it exactly, else the first set's slug, "" without sets;
// recorded as the selected money set.
std::string pick_money_set(std::string_view wanted, const std::vector<MoneySet>& sets);
// The slug last picked ("" before the first pick).
std::string selected_money_set();

// The map views' ask record as the JSON object {"label","subject","prefix"} in that order.
std::string json_label_or_subject(std::string_view label, std::string_view subject, std::string_view prefix);

}  // namespace tavrin::desktop
