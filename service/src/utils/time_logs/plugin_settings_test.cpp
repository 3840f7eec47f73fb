/*
 * Writes settings files into temporary notes folders and checks what the two readers return and
 * log. The paths come from obsidian_plugin_settings_path, so the tests follow the readers if the
 * location changes.
 */
#include "utils/time_logs/plugin_settings.h"

#include <gtest/gtest.h>

#include "base/log_capture.h"
#include "testing/temp_dir.h"
#include "utils/files/file_io.h"

namespace tavrin::time_logs {
namespace {

TEST(PluginSettings, ReadsFolderAndFactorWithTheirDefaults) {
  struct Case {
    const char* text;  // nullptr: no file
    const char* folder;
    double factor;
  };
  // Null counts differently by level: a null timeTracking is the same as none, while a null
  // reportingFactor is a wrong type and fails the file. The rows with logsFolder "a" expect
  // "time-logs" because nothing read before the fault is kept.
  for (const auto& c : std::vector<Case>{
           {nullptr, "time-logs", 1.0},
           {R"({"timeTracking": {"logsFolder": "hours", "reportingFactor": 1.5, "other": [1]}, "x": {}})",
            "hours", 1.5},
           {R"({"timeTracking": {"reportingFactor": 2}})", "time-logs", 2.0},
           {R"({"timeTracking": null})", "time-logs", 1.0},
           {R"({})", "time-logs", 1.0},
           // Broken files fall back to the defaults.
           {R"({"timeTracking": {"logsFolder": 5}})", "time-logs", 1.0},
           {R"({"timeTracking": {"reportingFactor": null}})", "time-logs", 1.0},
           {R"({"timeTracking": {"logsFolder": "a", "logsFolder": "b"}})", "time-logs", 1.0},
           {R"({"timeTracking": {"logsFolder": "a"}} x)", "time-logs", 1.0},
           {"not json", "time-logs", 1.0},
       }) {
    // A new folder per row, so that no row reads a file left by another.
    testing::TempDir notes;
    if (c.text != nullptr) {
      const auto path = obsidian_plugin_settings_path(notes.path());
      ASSERT_TRUE(utils::file_io::make_dirs(path.parent_path()));
      ASSERT_TRUE(utils::file_io::write_text(path, c.text));
    }
    EXPECT_EQ(read_obsidian_plugin_settings(notes.path()), c.folder) << (c.text ? c.text : "no file");
    EXPECT_EQ(read_obsidian_reporting_factor(notes.path()), c.factor) << (c.text ? c.text : "no file");
  }
}

TEST(PluginSettings, ABrokenFileIsLoggedAsAWarning) {
  testing::TempDir notes;
  const auto path = obsidian_plugin_settings_path(notes.path());
  ASSERT_TRUE(utils::file_io::make_dirs(path.parent_path()));
  // "[1" is an array cut short: it reads as text, so the parse fails rather than the read, which
  // makes the log line a warning instead of a debug one.
  ASSERT_TRUE(utils::file_io::write_text(path, "[1"));
  log::set_filter("debug");
  log::LogCapture capture;
  read_obsidian_reporting_factor(notes.path());
  // The expected text stops before the parser's own message, whose wording is left open.
  EXPECT_TRUE(
      capture.contains("WARN tavrin::utils::time_logs::plugin_settings: Failed to parse Obsidian plugin "
                       "settings at " +
                       path.string() + ": "));
}

}  // namespace
}  // namespace tavrin::time_logs
