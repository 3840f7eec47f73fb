/*
 * Settles which folder is the vault, where sessions and the process itself may run, where helper
 * programs are found, and what the vault's config file says. A vault given at start-up wins over
 * the environment variable, which wins over a folder in the home directory; most other functions
 * go through current_vault_dir() for the answer. Relative vault paths are made absolute against
 * the working directory, so that has to happen before enter_agent_folder() changes it. Folder
 * choices are made from facts gathered beforehand, which keeps the rules apart from the disk.
 */
#include "desktop/app_paths.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "client/vault_cache_key.h"
#include "codec/json_read.h"
#include "desktop/app_log.h"
#include "desktop/first_run_files.h"
#include "platform/program_lookup.h"
#include "text/case.h"
#include "text/trim.h"
#include "text/utf8.h"
#include "utils/files/file_io.h"

namespace fs = std::filesystem;

namespace tavrin::desktop {
namespace {

// No lock guards the slot and startup_vault() returns a reference into it, so it has to be set
// before other threads read it.
std::optional<fs::path>& startup_vault_slot() {
  static std::optional<fs::path> slot;
  return slot;
}

// Used in log messages, so a failure gives "?" instead of an exception.
std::string current_dir_text() {
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  return ec ? std::string("?") : cwd.string();
}

// A path that is missing or cannot be examined counts as no folder.
bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

std::mutex money_set_lock;
std::string money_set_selected;

}  // namespace

// The first --vault decides, even when its value is missing or blank: "--vault= --vault=/b" as two
// arguments gives none, not "/b". The value is returned untrimmed.
std::optional<std::string> read_vault_override(std::span<const std::string> args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::optional<std::string> value;
    if (args[i] == "--vault") {
      if (i + 1 < args.size()) value = args[i + 1];
    } else if (args[i].starts_with("--vault=")) {
      // 8 is the length of "--vault=".
      value = args[i].substr(8);
    } else {
      continue;
    }
    if (value && !text::trim_ascii(*value).empty()) return value;
    return std::nullopt;
  }
  return std::nullopt;
}

// True also where read_vault_override finds no usable value, such as a "--vault" at the very end,
// so a caller can tell a blank choice from no choice.
bool has_vault_argument(std::span<const std::string> args) {
  for (const auto& a : args)
    if (a == "--vault" || a.starts_with("--vault=")) return true;
  return false;
}

void set_startup_vault(const std::optional<std::string>& value) {
  if (!value) {
    startup_vault_slot().reset();
    return;
  }
  fs::path p(*value);
  std::error_code ec;
  // Fixed to the working directory of this moment, since a later change of directory would make a
  // relative path mean another folder. If that fails, the path stays as given.
  if (p.is_relative()) {
    fs::path abs = fs::absolute(p, ec);
    if (!ec) p = abs;
  }
  startup_vault_slot() = p;
}

const std::optional<fs::path>& startup_vault() {
  return startup_vault_slot();
}

fs::path default_vault_dir() {
  const char* chosen = std::getenv("QUOBEL_VAULT");
  // Trimming serves only the test for blank text; the path itself is used as written.
  if (chosen != nullptr && !text::trim_ascii(chosen).empty()) return fs::path(chosen);
  return gui_home_dir() / kProductTitle;
}

// Writes the absolute form back into the environment, so later reads and programs started from
// here get the same folder even after the working directory changes. An unset, blank or already
// absolute value is left alone.
void fix_default_vault_variable() {
  const char* chosen = std::getenv("QUOBEL_VAULT");
  if (chosen == nullptr || text::trim_ascii(chosen).empty() || fs::path(chosen).is_absolute()) return;
  std::error_code ec;
  fs::path abs = fs::absolute(chosen, ec);
  if (!ec) ::setenv("QUOBEL_VAULT", abs.c_str(), 1);
}

fs::path current_vault_dir() {
  return startup_vault() ? *startup_vault() : default_vault_dir();
}

// For showing only: bytes that are not UTF-8 may be replaced, so the text need not lead back to
// the folder.
std::string current_vault_display() {
  return text::utf8_lossy(current_vault_dir().string());
}

// Either folder is enough to recognise a vault.
bool vault_is_ours(const fs::path& folder) {
  return is_dir(folder / ".quobel") || is_dir(folder / "Registry");
}

fs::path vault_config_json_path() {
  return current_vault_dir() / ".quobel" / "config.json";
}

std::optional<fs::path> gui_vault_cache_dir(const fs::path& vault) {
  auto cache = app_cache_dir();
  if (!cache) return std::nullopt;
  return *cache / "vaults" / client::vault_cache_key(vault.string(), false);
}

// Only works out the path; the callers create the folder.
std::optional<fs::path> agent_work_dir(const fs::path& vault) {
  auto dir = gui_vault_cache_dir(vault);
  if (!dir) return std::nullopt;
  return *dir / "agent-cwd";
}

// A key for comparing, not a path to open. "/home/Me//" and "\home\me" both become "/home/me", and
// "/" becomes empty. Ignoring case makes the home-folder check refuse more rather than less.
std::string folder_compare_key(std::string_view folder) {
  std::string_view t = text::trim_ascii(folder);
  while (!t.empty() && (t.back() == '/' || t.back() == '\\')) t.remove_suffix(1);
  std::string out(t);
  for (auto& c : out)
    if (c == '\\') c = '/';
  return text::to_lower(out);
}

// Decides from `facts` alone and does not look at the disk. The checks run from no folder, through
// the home folder, to a vault that is absent or not recognised, and the first that applies gives
// the error. A scratch session runs in the agent's folder, so the two vault checks do not concern
// it.
Result<fs::path> choose_session_folder(bool scratch, const SessionFolderFacts& facts) {
  std::string_view candidate = text::trim_ascii(scratch ? facts.agent : facts.vault);
  if (candidate.empty())
    return fail(
        ErrorKind::not_found,
        std::string("No folder resolved, so there is nowhere safe to start a session. Nothing was spawned — "
                    "a session with no "
                    "folder of its own opens in whatever directory the app was launched from."));
  // With an unknown home there is nothing to compare, so this check is skipped.
  if (!text::trim_ascii(facts.home).empty() &&
      folder_compare_key(candidate) == folder_compare_key(facts.home))
    return fail(
        ErrorKind::invalid_input,
        fmt::format("Refusing to start a session in {}: that is the home folder, not a folder of ours. "
                    "Nothing was spawned.",
                    candidate));
  if (!scratch && !facts.vault_exists)
    return fail(ErrorKind::not_found, fmt::format("The vault folder is not there yet: {}. Nothing was "
                                                  "spawned — finish setting up your books first.",
                                                  candidate));
  if (!scratch && !facts.vault_is_ours)
    return fail(
        ErrorKind::invalid_input,
        fmt::format(
            "{} exists but is not one of ours, so I will not open a session in it. Nothing was spawned.",
            candidate));
  return fs::path(candidate);
}

// With scratch set, only the agent and home facts are read, so the vault facts can stay at their
// defaults.
Result<fs::path> choose_agent_folder(std::string_view folder, std::string_view home) {
  SessionFolderFacts facts;
  facts.agent = std::string(folder);
  facts.home = std::string(home);
  return choose_session_folder(true, facts);
}

Result<fs::path> resolve_session_folder(const std::optional<std::string>& workspace) {
  bool scratch = workspace && *workspace == "scratch";
  SessionFolderFacts facts;
  fs::path vault = current_vault_dir();
  facts.vault = vault.string();
  // Without a cache folder facts.agent stays empty, and a scratch session is then refused for
  // having no folder. The folder is created for either kind of session, and a failure to create it
  // is not reported here.
  if (auto agent = agent_work_dir(vault)) {
    std::error_code ec;
    fs::create_directories(*agent, ec);
    facts.agent = agent->string();
  }
  facts.home = gui_home_dir().string();
  facts.vault_exists = is_dir(vault);
  facts.vault_is_ours = vault_is_ours(vault);
  // A refusal is both logged and returned, so the caller still has to handle it.
  auto chosen = choose_session_folder(scratch, facts);
  if (!chosen)
    append_app_log("session", fmt::format("refusing to open a pane: {}", chosen.error().to_string()));
  return chosen;
}

// Moves the whole process into the agent's folder, so that programs started without a folder of
// their own open there. It returns nothing: each outcome goes to the log, and after a failure the
// process stays where it was.
void enter_agent_folder() {
  auto agent = agent_work_dir(current_vault_dir());
  std::string agent_text = agent ? agent->string() : std::string();
  if (agent) {
    std::error_code ec;
    fs::create_directories(*agent, ec);
  }
  // When there is no agent folder the text is empty, and the chooser turns that into the error
  // logged below.
  auto chosen = choose_agent_folder(agent_text, gui_home_dir().string());
  if (!chosen) {
    append_app_log(
        "floor", fmt::format("could not establish a working directory ({}) — this process stays in {},"
                             "                  and anything spawned without an explicit cwd will inherit it",
                             chosen.error().to_string(), current_dir_text()));
    return;
  }
  std::error_code ec;
  // A folder that could not be created above shows up as an error here.
  fs::current_path(*chosen, ec);
  if (ec)
    append_app_log("floor", fmt::format("could not move to {} ({}) — still in {}", chosen->string(),
                                        ec.message(), current_dir_text()));
  else
    append_app_log("floor", fmt::format("working directory set to {}", chosen->string()));
}

// Tries the app's own folder, then the resource folder if there is one, then the system's program
// folders, and returns the first match. `tried` collects each place on the way, so the final error
// can list them all.
Result<std::string> locate_helper_program(std::string_view name,
                                          const std::optional<fs::path>& resource_dir) {
  // One plain name: a path or a relative step would let the page pick any file to run.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return fail(ErrorKind::invalid_input, fmt::format("{} is not the name of a helper program.", name));
  std::vector<std::string> tried;
  // The views need not end in a NUL, so their lengths are passed to the format.
  auto found = [&](const fs::path& path, std::string_view place) {
    std::fprintf(stderr, "helper %.*s: %s (%.*s)\n", static_cast<int>(name.size()), name.data(), path.c_str(),
                 static_cast<int>(place.size()), place.data());
    return path.string();
  };
  std::error_code ec;
  // This link names the running executable, so the search does not depend on the working directory
  // or on how the app was started.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && exe.has_parent_path()) {
    fs::path dir = exe.parent_path();
    tried.push_back((dir / name).string());
    if (auto p = platform::program_name_candidates(dir, name)) return found(*p, "beside the app");
  }
  if (resource_dir) {
    tried.push_back((*resource_dir / name).string());
    if (auto p = platform::program_name_candidates(*resource_dir, name))
      return found(*p, "in the app's resources");
  }
  // Never PATH: what the app runs outside the agents' sandbox comes from no folder a round writes.
  tried.push_back(fmt::format("the system's program folders ({})", name));
  if (auto p = platform::find_trusted_program(name)) return found(*p, "in the system's program folders");
  return fail(ErrorKind::not_found, missing_install_file_message(name, tried));
}

std::string missing_install_file_message(std::string_view name, const std::vector<std::string>& looked_in) {
  return fmt::format("{} is missing. This installation is damaged — reinstalling fixes it. Looked in: {}",
                     name, fmt::join(looked_in, ", "));
}

std::string step_session_name(StepSessionKind kind) {
  // There is no default label, so a compiler can point out a kind without a case; the return after
  // the switch covers values outside the enum.
  switch (kind) {
    case StepSessionKind::install:
      return "quobel-install";
    case StepSessionKind::signin:
      return "quobel-signin";
    case StepSessionKind::claude_firstrun:
      return "quobel-claude-firstrun";
  }
  return "quobel-install";
}

// With sets "a" and "b", wanting "b" picks "b" and wanting "c" picks the first, "a". An empty list
// picks an empty text. The result also replaces the remembered choice, so an unknown wish is not
// kept.
std::string pick_money_set(std::string_view wanted, const std::vector<MoneySet>& sets) {
  std::string picked;
  if (!sets.empty()) {
    picked = sets.front().slug;
    for (const auto& s : sets)
      if (s.slug == wanted) {
        picked = std::string(wanted);
        break;
      }
  }
  std::lock_guard lock(money_set_lock);
  money_set_selected = picked;
  return picked;
}

// Returns a copy taken under the lock; it is empty until a set has been picked.
std::string selected_money_set() {
  std::lock_guard lock(money_set_lock);
  return money_set_selected;
}

std::string json_label_or_subject(std::string_view label, std::string_view subject, std::string_view prefix) {
  // The ordered type writes label, subject, prefix in this order, where the plain one would sort
  // the keys. The texts must be valid UTF-8, as dump() throws on anything else.
  nlohmann::ordered_json o;
  o["label"] = label;
  o["subject"] = subject;
  o["prefix"] = prefix;
  return o.dump();
}

}  // namespace tavrin::desktop

namespace tavrin::desktop {

// A file that cannot be read, text that is not JSON and JSON that is not an object all give none.
// A parse error becomes a JSON null, which the object check then turns away.
std::optional<nlohmann::json> config_file_object(const fs::path& config) {
  auto text = utils::file_io::read_text(config, kConfigFileReadLimit);
  if (!text) return std::nullopt;
  auto parsed = codec::parse_json(*text).value_or(nlohmann::json());
  if (!parsed.is_object()) return std::nullopt;
  return parsed;
}

std::optional<std::string> locale_from_config_file(const fs::path& config) {
  auto object = config_file_object(config);
  if (!object) return std::nullopt;
  auto it = object->find("locale");
  if (it == object->end() || !it->is_string()) return std::nullopt;
  std::string stored = it->get<std::string>();
  // Blank text counts as no locale, but any other text is returned with its surrounding blanks.
  if (text::trim_ascii(stored).empty()) return std::nullopt;
  return stored;
}

// The current vault's setting comes first. The default vault is asked only when a start-up vault
// was given, because otherwise both are the same file and a second read would find nothing new.
std::optional<std::string> configured_locale() {
  if (auto stored = locale_from_config_file(vault_config_json_path())) return stored;
  if (startup_vault()) return locale_from_config_file(default_vault_dir() / ".quobel" / "config.json");
  return std::nullopt;
}

std::optional<nlohmann::json> vault_config_object() {
  return config_file_object(vault_config_json_path());
}

bool agent_harness_is_codex() {
  auto object = vault_config_object();
  if (!object) return false;
  auto it = object->find("agent_harness");
  // Only the exact lower-case text counts; a missing file, a missing key or a value of another
  // type gives false.
  return it != object->end() && it->is_string() && it->get<std::string>() == "codex";
}

}  // namespace tavrin::desktop
