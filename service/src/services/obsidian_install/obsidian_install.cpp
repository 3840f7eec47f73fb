/*
 * Copies the plug-in's built-in files into a notes folder and then adds its id to the editor's
 * list of enabled plug-ins. The state found beforehand is recorded first, then the folder and
 * files are written, then the settings are put back, and the list is changed last. Each step
 * returns at the first error with the path added as context, and nothing written earlier is rolled
 * back. Running the install again after a failure repeats all the steps.
 */
#include "services/obsidian_install/obsidian_install.h"

#include <nlohmann/json.hpp>

#include <system_error>

#include "base/log.h"
#include "codec/json_read.h"
#include "services/obsidian_install/plugin_files.h"
#include "utils/files/atomic_write.h"
#include "utils/files/file_io.h"
#include "utils/files/io_error.h"

namespace tavrin::services {

namespace {

namespace fs = std::filesystem;
constexpr std::string_view kLog = "tavrin::services::obsidian_install";

// Obsidian's list of enabled community plug-ins with ours in it; nothing to write when it is
// there already. A list that is not a JSON array of texts is the person's own: it is left as it
// was and the install fails, rather than losing their plug-ins.
Result<> enable_plugin(const fs::path& list_file) {
  // Stays an empty array when the file does not exist, so the first install writes a list with
  // just this id.
  nlohmann::json ids = nlohmann::json::array();
  if (utils::file_io::entry_exists(list_file)) {
    auto text = utils::file_io::read_text(list_file);
    if (!text) return fail(std::move(text.error()).context("read " + list_file.string()));
    // Text that does not parse becomes a JSON null, which the array check below rejects along with
    // objects and plain values.
    ids = codec::parse_json(*text).value_or(nlohmann::json());
    bool texts = ids.is_array();
    for (const auto& id : ids) texts = texts && id.is_string();
    if (!texts) return fail("not a JSON array of plugin ids: " + list_file.string());
    // Returning before the write keeps the file's own spacing as well as its order. When the id is
    // missing, the whole list is written out again with an indent of two, existing ids first.
    for (const auto& id : ids)
      if (id.get<std::string>() == kObsidianPluginId) return {};
  }
  ids.push_back(kObsidianPluginId);
  if (auto written = utils::atomic_write_file_blocking(list_file, ids.dump(2)); !written)
    return fail(std::move(written.error()).context("write " + list_file.string()));
  return {};
}

}  // namespace

fs::path obsidian_plugin_dir(const fs::path& notes_dir) {
  return notes_dir / ".obsidian" / "plugins" / std::string(kObsidianPluginId);
}

Result<ObsidianInstallResult> install_obsidian_plugin(const fs::path& notes_dir) {
  if (!utils::file_io::resolves(notes_dir))
    return fail("Notes folder does not exist at " + notes_dir.string() +
                ". Set up the data folder first (Settings \u2192 Migrations).");
  ObsidianInstallResult result;
  result.plugin_dir = obsidian_plugin_dir(notes_dir);
  // Has to be looked up before the folder is created below, or it would be false every time.
  result.freshly_installed = !utils::file_io::entry_exists(result.plugin_dir);

  const fs::path settings_file = result.plugin_dir / "data.json";
  // Stays empty when the file cannot be read, which includes the usual case of a first install.
  // The file is then not written at all and the result reports no preserved settings.
  std::optional<std::string> user_settings;
  if (auto kept = utils::file_io::read_text(settings_file)) user_settings = std::move(*kept);

  if (auto made = utils::file_io::make_dirs(result.plugin_dir); !made)
    return fail(std::move(made.error()).context("create plugin dir " + result.plugin_dir.string()));
  const std::pair<std::string_view, std::string_view> files[] = {
      {"manifest.json", obsidian_plugin_manifest()},
      {"main.js", obsidian_plugin_main_js()},
      {"styles.css", obsidian_plugin_styles()},
  };
  for (const auto& [name, text] : files) {
    const fs::path file = result.plugin_dir / name;
    if (auto written = utils::atomic_write_file_blocking(file, text); !written)
      return fail(std::move(written.error()).context("write " + file.string()));
    // Counted after a successful write, and the settings written back below are not part of the
    // sum.
    result.bytes_written += text.size();
  }
  if (user_settings) {
    if (auto restored = utils::atomic_write_file_blocking(settings_file, *user_settings); !restored)
      return fail(std::move(restored.error()).context("restore user data.json at " + settings_file.string()));
    result.preserved_user_settings = true;
  }

  // Comes last so that the list names the plug-in only once its files are in place. If this step
  // fails, the install reports an error although the files stay in the folder.
  if (auto enabled = enable_plugin(notes_dir / ".obsidian" / "community-plugins.json"); !enabled)
    return fail(std::move(enabled.error()).context("update community-plugins.json"));

  TV_INFO(kLog,
          "obsidian plugin installed plugin_dir={} freshly_installed={} preserved_user_settings={} "
          "bytes_written={}",
          result.plugin_dir.string(), result.freshly_installed, result.preserved_user_settings,
          result.bytes_written);
  return result;
}

// The list of enabled plug-ins is not consulted, so this is also true after an install that failed
// only while updating that list.
bool obsidian_plugin_installed(const fs::path& notes_dir) {
  const fs::path dir = obsidian_plugin_dir(notes_dir);
  return utils::file_io::entry_exists(dir / "manifest.json") && utils::file_io::entry_exists(dir / "main.js");
}

// Reads the manifest built into the service, not the one in a notes folder, so it tells what an
// install would write.
std::optional<std::string> current_plugin_version() {
  const auto manifest = codec::parse_json(obsidian_plugin_manifest()).value_or(nlohmann::json());
  // The order matters: looking up a key that is absent from a constant JSON object is undefined,
  // so `contains` has to come before the index.
  if (!manifest.is_object() || !manifest.contains("version") || !manifest["version"].is_string())
    return std::nullopt;
  return manifest["version"].get<std::string>();
}

}  // namespace tavrin::services
