// The desktop application's activity log and the clocks its screens share. Nothing here keeps
// state or reports a failure: a log line that cannot be written is dropped.
//
// Linux layout: the product's local application data folder is $XDG_DATA_HOME, default
// ~/.local/share, joined with "Quobel"; the log is Logs/Quobel.log there, beside the service's
// daemon.log.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::desktop {

// The product title: folder names, the window title, the log's name.
inline constexpr std::string_view kProductTitle = "Quobel";
// The build stamp that copies compare to decide which one is newer.
inline constexpr std::string_view kBuildStamp = "2026.11.06.1605";

// $HOME when set and not empty, else an empty path.
std::filesystem::path gui_home_dir();
// The product's local application data folder (<data home>/Quobel); none when neither
// $XDG_DATA_HOME nor $HOME is set.
std::optional<std::filesystem::path> local_app_dir();
// <local app dir>/Cache; none with the folder above.
std::optional<std::filesystem::path> app_cache_dir();
// <local app dir>/Logs, or the relative "Quobel/Logs" when the data folder is unknown.
std::filesystem::path gui_logs_dir();
// gui_logs_dir()/Quobel.log.
std::filesystem::path app_log_path();

// Records the vault chosen on the command line, whose name then tags every line ("[tag @ name]").
// Called once by start-up, before other threads run.
void set_log_vault(const std::optional<std::filesystem::path>& vault);

// Opens (creating it and its folder) a log file for appending; a file that is empty when opened
// first receives the UTF-8 byte-order mark. Null on failure; the caller closes it.
std::FILE* open_log_for_append(const std::filesystem::path& path);

// Appends "<utc time> [tag] message\n" (or "[tag @ vault]") to the app log. Never fails.
void append_app_log(std::string_view tag, std::string_view message);
// append_app_log under "daemon": what the app did with its service.
void append_daemon_log(std::string_view message);

// Rolls the app log to "Quobel.log.old" when it is larger than `limit` bytes, logging the
// outcome under "log". A size that cannot be read rolls nothing and logs nothing.
inline constexpr std::uintmax_t kAppLogRollLimit = 33554432;
void roll_app_log(std::uintmax_t limit = kAppLogRollLimit);

// The current UTC time as "YYYY-MM-DDTHH:MM:SSZ"; a clock before 1970 gives the epoch's text.
std::string utc_now_civil();
// The UTC text of `secs` seconds since 1970 (negative counts as 0).
std::string utc_civil_text(std::int64_t secs);
// Seconds since 1970; 0 for a clock before it.
std::uint64_t unix_now_secs();

}  // namespace tavrin::desktop
