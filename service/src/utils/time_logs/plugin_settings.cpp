/*
 * Reads the settings file anew on each call of a public reader and falls back to built-in
 * defaults. Both readers go through `load`, which turns a failed read or parse into a log line and
 * an empty optional, so they have no error to pass on.
 */
#include "utils/time_logs/plugin_settings.h"

#include "base/log.h"
#include "codec/json_read.h"
#include "text/number_text.h"
#include "utils/files/file_io.h"

namespace tavrin::time_logs {

namespace {

constexpr std::string_view kSettingsLog = "tavrin::utils::time_logs::plugin_settings";

// The file's settings, or none after logging why; `not_found` is the debug line's text.
std::optional<ObsidianPluginSettings> load(const std::filesystem::path& notes_dir,
                                           std::string_view not_found) {
  const auto path = obsidian_plugin_settings_path(notes_dir);
  auto text = utils::file_io::read_utf8_text(path);
  if (!text) {
    TV_DEBUG(kSettingsLog, "Obsidian plugin settings not found at {}, using default {}", path.string(),
             not_found);
    return std::nullopt;
  }
  // One bad value costs the whole file: with a null reportingFactor, a valid logsFolder beside it
  // is lost too and both readers give their defaults.
  auto settings = parse_obsidian_plugin_settings(*text);
  if (!settings) {
    TV_WARN(kSettingsLog, "Failed to parse Obsidian plugin settings at {}: {}", path.string(),
            settings.error().to_string());
    return std::nullopt;
  }
  return std::move(*settings);
}

}  // namespace

std::filesystem::path obsidian_plugin_settings_path(const std::filesystem::path& notes_dir) {
  return notes_dir / ".obsidian" / "plugins" / "tavrin-ai" / "data.json";
}

Result<ObsidianPluginSettings> parse_obsidian_plugin_settings(std::string_view text) {
  return codec::from_json_text<ObsidianPluginSettings>(text);
}

std::string read_obsidian_plugin_settings(const std::filesystem::path& notes_dir) {
  auto settings = load(notes_dir, "logs folder 'time-logs'");
  if (!settings) return "time-logs";
  // The default applies at three levels: no usable file (above), no timeTracking (here), and
  // timeTracking without logsFolder, where the record's own default is in place. {"timeTracking":
  // {"reportingFactor": 2}} thus gives "time-logs".
  std::string folder = settings->time_tracking ? settings->time_tracking->logs_folder : "time-logs";
  TV_DEBUG(kSettingsLog, "Read logs folder '{}' from Obsidian plugin settings", folder);
  return folder;
}

double read_obsidian_reporting_factor(const std::filesystem::path& notes_dir) {
  auto settings = load(notes_dir, "reporting factor 1.0");
  if (!settings) return 1.0;
  // A file without timeTracking, such as {}, is valid and still gives 1.0.
  const double factor = settings->time_tracking ? settings->time_tracking->reporting_factor : 1.0;
  TV_DEBUG(kSettingsLog, "Read reporting factor {} from Obsidian plugin settings",
           text::decimal_text(factor));
  return factor;
}

}  // namespace tavrin::time_logs
