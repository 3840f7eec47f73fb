/*
 * Turns one time-log data file into rows: it reads the whole file, parses it as JSON and walks the
 * `entries` array once. The small helpers each take one field and put a default in place of a
 * missing or wrongly typed value, so a bad value costs its own column and not the row.
 */
#include "services/registry_index/store/time_entry_rows.h"

#include <fstream>
#include <limits>
#include <sstream>

#include "codec/json_read.h"
#include "text/utf8.h"

namespace tavrin::services {

namespace {

std::string time_log_name_of(const std::filesystem::path& path) {
  const std::filesystem::path name = path.filename();
  if (name.empty() || name == "." || name == "..") return "unknown";
  std::string stem = path.stem().string();
  if (stem.empty() || !text::is_valid_utf8(stem)) return "unknown";
  return stem;
}

std::string entry_text(const nlohmann::json& entry, const char* key) {
  auto it = entry.find(key);
  if (it == entry.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

std::optional<std::int64_t> timestamp_of(const nlohmann::json& entry) {
  auto it = entry.find("ts");
  if (it == entry.end()) return std::nullopt;
  // The unsigned test comes first because is_number_integer also holds for unsigned numbers.
  // 9223372036854775808 is one past the int64 maximum, so it gives no timestamp instead of
  // wrapping to a negative one. A fraction such as 1.5 passes neither test.
  if (it->is_number_unsigned()) {
    const auto u = it->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return std::nullopt;
}

double hours_of(const nlohmann::json& entry) {
  auto it = entry.find("hours");
  if (it == entry.end() || !it->is_number()) return 0.0;
  return it->get<double>();
}

}  // namespace

std::vector<TimeEntryRow> read_time_entry_rows(const std::filesystem::path& data_file) {
  const std::string log_name = time_log_name_of(data_file);
  std::ifstream in(data_file, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return {};
  auto doc = codec::parse_json(text.str());
  if (!doc || !doc->is_object()) return {};
  auto entries = doc->find("entries");
  if (entries == doc->end() || !entries->is_array()) return {};

  const std::string path_text = data_file.string();
  std::vector<TimeEntryRow> rows;
  rows.reserve(entries->size());
  std::size_t position = 0;
  for (const auto& entry : *entries) {
    TimeEntryRow row;
    // The position advances for each element, object or not, so the suffix equals the array index:
    // a bare string at index 4 still yields "#entry-4", with default values.
    row.file_path = path_text + "#entry-" + std::to_string(position++);
    row.time_log_name = log_name;
    if (entry.is_object()) {
      row.captured_at = timestamp_of(entry);
      row.time_client = entry_text(entry, "client");
      row.time_project = entry_text(entry, "project");
      row.time_category = entry_text(entry, "category");
      row.time_hours = hours_of(entry);
      row.time_text = entry_text(entry, "text");
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace tavrin::services
