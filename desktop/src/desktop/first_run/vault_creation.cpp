/*
 * Turns a folder into a vault by making its folders and then merging first run's defaults into
 * config.json. create_vault supplies the process's vault path and the current time to
 * create_vault_at, which refuses foreign folders before touching anything, makes the folders, and
 * only then takes the configuration lock for the read, merge and write. The merge itself is
 * first_run_config, which does no file access. A failure at any step ends the run, and folders
 * made by then stay.
 */
#include "desktop/first_run/vault_creation.h"

#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "codec/json_read.h"
#include "desktop/app_paths.h"
#include "time/rfc3339.h"
#include "utils/files/atomic_write.h"
#include "utils/files/config_file_lock.h"
#include "utils/files/file_io.h"

namespace fs = std::filesystem;

namespace tavrin::desktop {

namespace {

using json = nlohmann::json;

// The folders first run makes, in the order it makes them.
constexpr std::string_view kVaultFolders[] = {".quobel", "Registry/me/questions", "Registry/me/notes",
                                              "Notes/bookkeeping"};

json new_vault_config(std::string_view vault_text, std::string_view created_at) {
  // created_at reaches the file only through this identity, so a configuration that already has
  // identities keeps its own stamps.
  json identity = {{"created_at", created_at},
                   {"demo_dataset_root", nullptr},
                   {"display_name", "Me"},
                   {"id", "me"},
                   {"is_default", true}};
  return {{"active_identity_id", "me"},
          {"full_disk_access_granted", false},
          {"identities", json::array({identity})},
          {"onboarding_complete", true},
          {"onboarding_step", 0},
          {"photos_permission_granted", false},
          {"selected_assets", json::array()},
          {"tavrin_path", vault_text}};
}

// "<folder>: <reason>" when `relative` cannot be made a folder below `vault`.
Result<void> make_folder(const fs::path& vault, std::string_view relative) {
  const fs::path dir = vault / relative;
  std::error_code ec;
  // The result is true only when this call created the folder, so a .quobel that was there before
  // keeps its permissions.
  const bool made = fs::create_directories(dir, ec);
  // Catches a path that exists as something other than a folder without an error having been
  // reported. The second test of ec keeps the error of is_directory itself, if it had one, instead
  // of replacing it.
  if (!ec && !fs::is_directory(dir, ec) && !ec) ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) return fail(ErrorKind::io, fmt::format("{}: {}", relative, ec.message()));
  // The configuration in it may hold account tokens.
  if (made && relative == ".quobel") fs::permissions(dir, fs::perms::owner_all, ec);
  return {};
}

}  // namespace

json first_run_config(const json* existing, std::string_view vault_text, std::string_view created_at) {
  json fresh = new_vault_config(vault_text, created_at);
  if (!existing || !existing->is_object()) return fresh;
  json kept = *existing;
  // Only top-level keys are merged: {"onboarding_step": null, "locale": "sv"} gains step 0 and
  // keeps its locale, while an existing identities array is taken as it is, with nothing added
  // inside it.
  for (auto& [key, value] : fresh.items()) {
    auto it = kept.find(key);
    if (it == kept.end() || it->is_null()) kept[key] = value;
  }
  // Set outside the loop because the loop would leave an existing false in place.
  kept["onboarding_complete"] = true;
  return kept;
}

Result<void> create_vault_at(const fs::path& vault, std::string_view created_at) {
  std::error_code ec;
  // Must come before the first make_folder, or a refused folder would already have been changed. A
  // path that does not exist gives false here and is created below.
  if (fs::is_directory(vault, ec) && !vault_is_ours(vault))
    return fail(
        ErrorKind::invalid_input,
        fmt::format("{} already exists and is not a Quobel folder. I have not touched it.", vault.string()));
  for (std::string_view folder : kVaultFolders)
    if (auto made = make_folder(vault, folder); !made) return made;

  const fs::path config = vault / ".quobel" / "config.json";
  // Held from the read to the rename, so a setting the service writes meanwhile is not lost.
  const utils::ConfigFileLock lock(config);
  // Stays empty both when there is no file and when its text does not parse; `present` keeps the
  // two cases apart for the write.
  std::optional<json> existing;
  const bool present = utils::file_io::entry_exists(config);
  if (present) {
    // A file that is there but cannot be read (a FIFO, a huge file) may still hold settings.
    auto text = utils::file_io::read_text(config, kConfigFileReadLimit);
    if (!text) return fail(std::move(text.error()).context("config.json"));
    if (auto parsed = codec::parse_json(*text)) existing = std::move(*parsed);
  }
  const json written = first_run_config(existing ? &*existing : nullptr, vault.string(), created_at);
  // The replace handler substitutes invalid UTF-8, for instance in the vault path, where the
  // default handler would throw.
  const std::string pretty = written.dump(2, ' ', false, json::error_handler_t::replace);
  // A rewrite keeps the mode of the existing file and writes through a symbolic link; a new file
  // is readable and writable by its owner alone.
  auto stored = present ? utils::atomic_rewrite_file_blocking(config, pretty)
                        : utils::atomic_write_file_blocking(config, pretty, 0600);
  if (!stored) return fail(std::move(stored.error()).context("config.json"));
  return {};
}

Result<void> create_vault() {
  return create_vault_at(current_vault_dir(), timefmt::utc_z_seconds_text(timefmt::now()));
}

}  // namespace tavrin::desktop
