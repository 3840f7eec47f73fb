/*
 * Serves two page commands about speech models. Fetching is passed on to the background service
 * over HTTP, while removal deletes the model folders directly and measures them before and after
 * to choose its sentence. Both answer with JSON text, since the page parses what it gets.
 */
#include "desktop/voice_model_commands.h"

#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "codec/json_read.h"
#include "desktop/daemon_http.h"
#include "desktop/shared_ops/shared_ops.h"

namespace tavrin::desktop {

namespace fs = std::filesystem;

namespace {

std::uint64_t folders_size(const std::vector<fs::path>& folders) {
  std::uint64_t total = 0;
  for (const fs::path& folder : folders) total += folder_files_size(folder);
  return total;
}

std::optional<fs::path> env_folder(const char* name) {
  const char* value = std::getenv(name);
  // A variable set to the empty string counts as unset.
  if (!value || !*value) return std::nullopt;
  return fs::path(value);
}

}  // namespace

std::optional<std::vector<fs::path>> voice_model_folders() {
  std::optional<fs::path> data = env_folder("XDG_DATA_HOME");
  // A relative value is ignored as if unset, and the home folder decides.
  if (data && !data->is_absolute()) data.reset();
  if (!data) {
    // Without a home a relative folder would be the working folder's: nothing to name.
    auto home = env_folder("HOME");
    if (!home || !home->is_absolute()) return std::nullopt;
    data = *home / ".local" / "share";
  }
  return std::vector<fs::path>{*data / "Halvetic" / "models", *data / "Tavrin" / "models"};
}

std::string remove_voice_models(const std::optional<std::vector<fs::path>>& folders) {
  if (!folders) return "Could not find where the model is kept.";
  const std::uint64_t before = folders_size(*folders);
  // Ends before anything is deleted, so folders in which no size was counted stay as they are.
  if (before == 0) return "There was nothing to remove.";
  for (const fs::path& folder : *folders) {
    std::error_code ec;
    // The status is that of the entry itself, so a link in a folder's place is removed as a link
    // and its target is kept.
    if (fs::symlink_status(folder, ec).type() == fs::file_type::not_found || ec) continue;
    // The person's downloaded models in this app's own data folder; no round or session writes it.
    fs::remove_all(folder, ec);
    // The first failure ends the run: folders already removed stay removed, later ones are not
    // tried.
    if (ec) return fmt::format("Could not remove it: {}", ec.message());
  }
  if (folders_size(*folders) > 0) return "Partly removed — some files are still there.";
  return fmt::format("Removed {:.1f} GB. The next time you hold the mic it will download again.",
                     static_cast<double>(before) / 1e9);
}

CommandTable voice_model_command_table() {
  return {
      {"voice_model_prefetch",
       {Runs::task,
        [](const CommandArgs&, Shell&) -> CommandResult {
          auto reply = daemon_post_json("/models/whisper/prefetch", "{}");
          if (!reply) return page_error(reply.error());
          // The page reads JSON; a reply that is not would not reach it.
          if (!codec::parse_json(*reply))
            return nlohmann::json(*reply).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
          return std::move(*reply);
        }}},
      {"voice_model_remove",
       {Runs::task,
        [](const CommandArgs&, Shell&) -> CommandResult {
          // Failures also travel as a successful reply; only the sentence tells them apart.
          return nlohmann::json(remove_voice_models(voice_model_folders())).dump();
        }}},
  };
}

}  // namespace tavrin::desktop
