// The two settings the service takes from the editor plug-in's settings file,
// <notes>/.obsidian/plugins/tavrin-ai/data.json: the name of the time-log folder and the
// default reporting factor. Neither reader fails: a missing or broken file gives the default
// (logged at debug or warn).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/error.h"
#include "codec/describe.h"

namespace tavrin::time_logs {

struct ObsidianTimeTrackingSettings {
  std::string logs_folder = "time-logs";
  double reporting_factor = 1.0;
};
template <class V>
void describe(V& v, ObsidianTimeTrackingSettings& r) {
  v.record("ObsidianTimeTrackingSettings");
  v(codec::field("logsFolder", r.logs_folder).or_default([] { return std::string("time-logs"); }));
  v(codec::field("reportingFactor", r.reporting_factor).or_default([] { return 1.0; }));
}

// Only these keys are read; any other key, at either level, is skipped.
struct ObsidianPluginSettings {
  std::optional<ObsidianTimeTrackingSettings> time_tracking;  // null counts as absent
};
template <class V>
void describe(V& v, ObsidianPluginSettings& r) {
  v.record("ObsidianPluginSettings");
  v(codec::field("timeTracking", r.time_tracking));
}

// The settings file of the notes folder `notes_dir`.
std::filesystem::path obsidian_plugin_settings_path(const std::filesystem::path& notes_dir);

// Strict: a key twice, a wrong type, text that is not JSON or text after the object fails.
Result<ObsidianPluginSettings> parse_obsidian_plugin_settings(std::string_view text);

// The time-log folder's name; "time-logs" by default.
std::string read_obsidian_plugin_settings(const std::filesystem::path& notes_dir);
// The default reporting factor; 1.0 by default.
double read_obsidian_reporting_factor(const std::filesystem::path& notes_dir);

}  // namespace tavrin::time_logs
