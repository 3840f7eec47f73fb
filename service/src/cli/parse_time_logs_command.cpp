/*
 * Finds the notes folder, limits file access to the vault, parses the logs on the blocking pool
 * and prints a report. The folder of the logs and the default factor both come from the editor
 * plug-in's settings under that root. The report is built by a function that only turns a summary
 * into text, so its wording can be tested without touching any files. Problems in single logs
 * appear in that report, while a missing source folder or a failed batch ends the command with an
 * error.
 */
#include "cli/parse_time_logs_command.h"

#include <fmt/core.h>

#include <cmath>
#include <cstdio>
#include <system_error>

#include "cli/console_out.h"
#include "models/derived_settings.h"
#include "services/config_service.h"
#include "services/vault_guard.h"
#include "text/number_text.h"
#include "utils/async/blocking_bridge.h"
#include "utils/files/beneath.h"
#include "utils/files/file_io.h"
#include "utils/time_logs/plugin_settings.h"

namespace tavrin::cli {

namespace {

bool changed(const time_logs::TimeLogFileParsed& log) {
  return !log.previous_minutes || std::abs(log.minutes - *log.previous_minutes) >= 0.01;
}

// `time-logs/2024/new.md` becomes `2024/new`. The 10 and the 3 are the lengths of the prefix and
// suffix tested, and must change along with them. A label with neither is returned whole.
std::string display_name(std::string_view label) {
  if (label.starts_with("time-logs/")) label.remove_prefix(10);
  if (label.ends_with(".md")) label.remove_suffix(3);
  return std::string(label);
}

}  // namespace

Result<std::filesystem::path> parse_time_logs_root(const ParseTimeLogs& cmd) {
  // A given path is used without loading the configuration, so the command also works where none
  // has been set up.
  if (cmd.path) return *cmd.path / "Notes";
  auto config = services::load_app_config();
  if (!config) return fail(std::move(config.error()).context("Failed to load config"));
  if (models::app_config_vault_dir(*config).empty())
    return fail("No Tavrin folder configured. Run the app first to set up.");
  // The same notes folder the service's watchers and the editor plug-in use.
  return models::app_config_notes_dir(*config);
}

std::string parse_time_logs_report(const time_logs::TimeLogBatchSummary& summary) {
  using text::decimal_text;
  std::string out;
  if (!summary.written.empty()) {
    out += "Tracked minutes (before -> after):\n";
    for (const auto& log : summary.written) {
      const std::string name = display_name(log.source_path);
      const std::string suffix = log.parse_status == "OK" ? "" : "  [" + log.parse_status + "]";
      if (!log.previous_minutes) {
        out += fmt::format("  {}: (new) -> {} min{}\n", name, decimal_text(log.minutes), suffix);
      } else if (changed(log)) {
        // A negative number brings its own minus sign, so only a gain needs one added: 90 to 75
        // gives `(-15)`, 90 to 95.5 gives `(+5.5)`.
        const double delta = log.minutes - *log.previous_minutes;
        out += fmt::format("  {}: {} -> {} min  ({}{}){}\n", name, decimal_text(*log.previous_minutes),
                           decimal_text(log.minutes), delta > 0 ? "+" : "", decimal_text(delta), suffix);
      } else {
        out += fmt::format("  {}: {} min (unchanged){}\n", name, decimal_text(log.minutes), suffix);
      }
    }
    out += "\n";
  }
  out += fmt::format("Done!\n  Parsed:  {}\n  Skipped: {} (unchanged)\n  Total:   {}\n", summary.parsed,
                     summary.skipped, summary.total);
  std::size_t changed_count = 0;
  // Points into `summary.written`, which stays untouched until the report is returned.
  std::vector<const time_logs::TimeLogFileParsed*> warned;
  for (const auto& log : summary.written) {
    // Being changed and being warned are independent: a failed log that kept its old total is
    // listed as warned but not counted as changed.
    if (changed(log)) ++changed_count;
    if (log.parse_status != "OK") warned.push_back(&log);
  }
  if (changed_count != 0)
    out += fmt::format("  Changed: {} log(s) with a different tracked-minutes total\n", changed_count);
  if (!warned.empty()) {
    out += fmt::format("  Warned:  {} log(s) did not parse cleanly:\n", warned.size());
    for (const auto* log : warned) {
      out += fmt::format("    - {} [{}]\n", log->source_path, log->parse_status);
      for (const auto& problem : log->problems) {
        std::string indented = problem;
        // Each further line of a problem is moved under the first one. Indentation it already had
        // is kept, so a line that began with two spaces ends up with ten.
        utils::file_io::replace_all(indented, "\n", "\n        ");
        out += fmt::format("        {}\n", indented);
      }
    }
  }
  if (!summary.errors.empty()) {
    out += fmt::format("  Errors:  {}\n", summary.errors.size());
    for (const auto& error : summary.errors) out += fmt::format("    - {}\n", error);
  }
  return out;
}

boost::asio::awaitable<Result<>> run_parse_time_logs(const ParseTimeLogs& cmd) {
  auto root = parse_time_logs_root(cmd);
  if (!root) co_return fail(std::move(root.error()));
  // As in the service: a link in the vault (a log, the output folder) never carries a read or a
  // write out of it.
  if (cmd.path)
    utils::set_guarded_folders({*cmd.path});
  else if (auto config = services::load_app_config())
    services::guard_vault_folders(*config);
  // Read only after the folders are guarded, so this read falls under the same limits as the
  // parse.
  const std::string logs_folder = time_logs::read_obsidian_plugin_settings(*root);
  const std::filesystem::path source = *root / logs_folder;
  const std::filesystem::path output = *root / "parsed-time-logs";
  std::error_code ec;
  (void)std::filesystem::status(source, ec);
  if (ec) {
    co_return fail(fmt::format(
        "Time logs source directory not found: {} (configured as '{}' in Obsidian plugin settings)",
        source.string(), logs_folder));
  }
  const double factor = time_logs::read_obsidian_reporting_factor(*root);
  std::string head =
      fmt::format("Source:  {}\nOutput:  {}\nFactor:  {} (global default, per-file frontmatter overrides)\n",
                  source.string(), output.string(), text::decimal_text(factor));
  if (cmd.force) head += "Mode:    force (re-parse all)\n";
  head += "\n";
  // Printed before the parse starts, so the folders and the factor are known even when the parse
  // fails.
  put(stderr, head);

  // The outer result is the pool's, the inner one the parse's.
  auto joined =
      co_await utils::spawn_blocking_and_wait([&]() -> Result<Result<time_logs::TimeLogBatchSummary>> {
        return time_logs::parse_time_log_source_file(source, output, factor, cmd.force);
      });
  // Two separate failures: the first means the work could not be completed on the pool, the second
  // that the parse itself returned an error.
  if (!joined) co_return fail(joined.error().flattened("Task join error"));
  if (!*joined) co_return fail(std::move(joined->error()).context("Parse error"));
  put(stderr, parse_time_logs_report(**joined));
  co_return Result<>{};
}

}  // namespace tavrin::cli
