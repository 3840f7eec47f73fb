/*
 * Assembles the JSON payload of a problem report from the configuration, the tails of two logs,
 * registry counts, and build and host facts. The configuration is loaded first, and failing to
 * load or serialize it ends the build with an error. A registry failure does not: its message
 * takes the place of the counts in the report. The registry is read through a read-only
 * connection, and its grouped rows become short Markdown lists. Details are collected in a
 * `metadata` object, which is moved into the payload at the end.
 */
#include "daemon/support/bug_report.h"

#include <sys/stat.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <exception>

#include "daemon/agent_views/sessions_overview.h"
#include "daemon/status/build_facts.h"
#include "daemon/support/support_logs.h"
#include "models/app_config.h"
#include "models/config_secrets.h"
#include "platform/host.h"
#include "services/config_service.h"
#include "services/maker_endpoint/maker_endpoint.h"
#include "services/registry_index/store/registry_open.h"
#include "utils/files/paths.h"
#include "utils/sqlite/connection.h"

namespace tavrin::daemon::support {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// `ORDER BY 2` sorts by the count, largest first. The reader takes column 0 as text and column 1
// as an integer, so the order of the columns matters.
constexpr std::string_view kByTypeSql =
    "SELECT item_type, COUNT(*) FROM registry_items GROUP BY item_type ORDER BY 2 DESC";
constexpr std::string_view kByStatusSql =
    "SELECT status, COUNT(*) FROM registry_items GROUP BY status ORDER BY 2 DESC";

// An absent value becomes an explicit null, so the key stays in the report.
json optional_json(const std::optional<std::string>& text) {
  return text ? json(*text) : json(nullptr);
}
json optional_json(const std::optional<std::uint64_t>& n) {
  return n ? json(*n) : json(nullptr);
}

void append_counts(std::string& out, std::string_view heading,
                   const std::vector<std::pair<std::string, std::int64_t>>& rows) {
  out += fmt::format("### {}\n", heading);
  for (const auto& [value, count] : rows) out += fmt::format("- {}: {}\n", value, count);
}

}  // namespace

// Both keys are set in all cases: no screenshot gives null and null, one up to and including the
// cap gives its text and null, a larger one gives null and its size. The size counts base64
// characters, not the bytes of the picture.
void put_screenshot(json& metadata, const std::optional<std::string>& screenshot_jpeg_base64) {
  const bool fits = screenshot_jpeg_base64 && screenshot_jpeg_base64->size() <= kScreenshotByteCap;
  metadata["screenshot_jpeg_base64"] = fits ? json(*screenshot_jpeg_base64) : json(nullptr);
  metadata["screenshot_dropped_bytes"] =
      screenshot_jpeg_base64 && !fits ? json(screenshot_jpeg_base64->size()) : json(nullptr);
}

Result<std::vector<std::pair<std::string, std::int64_t>>> registry_group_counts(utils::sqlite::Connection& db,
                                                                                std::string_view sql) {
  auto statement = db.prepare(sql);
  if (!statement) return fail(statement.error().flattened("prep"));
  // SQLite would run a statement with unbound parameters as if they were NULL, giving wrong counts
  // without an error, so it is refused before the first step.
  if (const int wanted = statement->parameter_count(); wanted != 0)
    return fail(fmt::format("query: the statement takes {} parameters and none were given", wanted));
  std::vector<std::pair<std::string, std::int64_t>> rows;
  for (;;) {
    auto row = statement->step();
    if (!row) return fail(row.error().flattened("row"));
    // A successful step without a row is the end of the result. An error in a row discards the
    // rows gathered so far, so callers never see partial counts.
    if (!*row) break;
    auto value = statement->text(0);
    if (!value) return fail(value.error().flattened("row"));
    auto count = statement->int64(1);
    if (!count) return fail(count.error().flattened("row"));
    rows.emplace_back(std::move(*value), *count);
  }
  return rows;
}

Result<std::string> read_registry_stats_at(const fs::path& index_file) {
  struct stat st {};
  // This is a success value, so the report shows the note as it stands, without the "couldn't
  // read" wording used for errors.
  if (::stat(index_file.c_str(), &st) != 0) return std::string("(registry index not built yet)");
  // Opening a FIFO or a device would wait for a writer: only a plain file is a database here.
  if (!S_ISREG(st.st_mode)) return fail("open: " + path_text(index_file) + " is not a regular file");
  // Reporting must not change the registry: with `create` off, a file that disappears after the
  // check above is not replaced by an empty database. With `uri` off, a path is not interpreted as
  // a SQLite URI.
  utils::sqlite::OpenOptions options;
  options.read_only = true;
  options.create = false;
  options.uri = false;
  auto db = utils::sqlite::Connection::open(index_file, options);
  if (!db) return fail(db.error().flattened("open"));
  auto by_type = registry_group_counts(*db, kByTypeSql);
  if (!by_type) return fail(std::move(by_type.error()));
  auto by_status = registry_group_counts(*db, kByStatusSql);
  if (!by_status) return fail(std::move(by_status.error()));
  std::string out;
  append_counts(out, "By type", *by_type);
  out += '\n';
  append_counts(out, "By status", *by_status);
  return out;
}

Result<std::string> read_registry_stats() {
  return read_registry_stats_at(services::registry_index_db_path());
}

std::optional<std::string> machine_arch_of(std::string_view machine) {
  if (machine == "x86_64") return "x86_64";
  if (machine == "aarch64") return "aarch64";
  // Accepts i386 to i686: "i686" has length 4, a '6' within range and the ending "86", while
  // "i786" fails on its digit.
  if (machine.size() == 4 && machine[0] == 'i' && machine[1] >= '3' && machine[1] <= '6' &&
      machine.substr(2) == "86")
    return "x86";
  return std::nullopt;
}

Result<json> build_bug_report_payload(const std::string& description,
                                      const std::optional<std::string>& reporter_email,
                                      const std::optional<std::string>& screenshot_jpeg_base64) {
  auto config = services::load_app_config();
  // The error keeps its kind, so a caller can still tell load failures apart.
  if (!config) return fail(config.error().kind(), "load config: " + config.error().outermost());

  const fs::path app_log = utils::app_log_path();
  const fs::path daemon_log = utils::daemon_log_path();
  const LogTail app_tail = log_tail(app_log, kReportLogLines);
  const LogTail daemon_tail = log_tail(daemon_log, kReportLogLines);

  auto stats = read_registry_stats();
  std::string stats_text = stats
                               ? std::move(*stats)
                               : fmt::format("(couldn't read registry index: {})", stats.error().to_string());

  json sanitized;
  // The JSON conversion reports trouble by throwing; it is turned into a Result here so that no
  // exception leaves through this function.
  try {
    sanitized = models::sanitize_config_value(models::app_config_to_json_value(*config));
  } catch (const std::exception& e) {
    return fail(fmt::format("serialize config: {}", e.what()));
  }

  const std::string os_version = platform::os_version_name().value_or("unknown");
  const std::uint64_t ram_bytes = platform::total_memory_bytes();
  // Shifting by 20 turns bytes into whole mebibytes, 8589934592 into 8192. Zero is treated as
  // unknown and sent as null, not as a machine without memory.
  const json ram_mb = ram_bytes == 0 ? json(nullptr) : json(ram_bytes >> 20);
  const BuildFacts build = build_facts();
  const auto machine = platform::machine_hardware_name();

  json metadata = json::object();
  metadata["arch"] = kBuiltForArch;
  // `arch` names what the program was built for, this what the host reports. An unrecognised name
  // gives null, just as a missing one does.
  metadata["machine_arch"] = optional_json(machine ? machine_arch_of(*machine) : std::nullopt);
  metadata["git_commit"] = build.git_commit;
  metadata["git_branch"] = build.git_branch;
  metadata["daemon_crate_version"] = build.version;
  metadata["system_ram_mb"] = ram_mb;
  metadata["daemon_log_tail"] = log_excerpt_text(daemon_tail, daemon_log);
  metadata["daemon_log_total_lines"] = optional_json(daemon_tail.total_lines());
  metadata["app_log_total_lines"] = optional_json(app_tail.total_lines());
  metadata["registry_stats_markdown"] = std::move(stats_text);
  metadata["rounds_progress"] = agent_views::rounds_progress_text();
  // Only the sanitized copy goes in here; `install_id` is taken from the loaded configuration
  // separately below.
  metadata["sanitized_config"] = std::move(sanitized);
  put_screenshot(metadata, screenshot_jpeg_base64);

  json payload = json::object();
  // This prefers the bundle's version, while `daemon_crate_version` is the built-in one, so the
  // two may differ.
  payload["app_version"] = app_version();
  payload["app_brand"] = services::kAppBrand;
  payload["git_commit"] = build.git_commit;
  payload["arch"] = kBuiltForArch;
  payload["os_version"] = os_version;
  payload["device_model"] = "unknown";
  payload["system_ram_mb"] = ram_mb;
  payload["vram_mb"] = nullptr;
  payload["description"] = description;
  payload["log_excerpt"] = log_excerpt_text(app_tail, app_log);
  payload["install_id"] = config->install_id;
  payload["reporter_email"] = optional_json(reporter_email);
  // `metadata` is emptied by the move, so anything added to it must come before this line.
  payload["metadata"] = std::move(metadata);
  return payload;
}

// The screenshot keys are still present in this payload, both null.
Result<json> build_bug_report_payload_without_screenshot(const std::string& description,
                                                         const std::optional<std::string>& reporter_email) {
  return build_bug_report_payload(description, reporter_email, std::nullopt);
}

}  // namespace tavrin::daemon::support
