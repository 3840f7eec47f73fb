/*
 * Loads wake-up records from JSON files, singly or for a whole folder. The folder reader filters
 * by name, sorts the paths and hands each to the single-file reader, which logs a failure and
 * returns nothing.
 */
#include "services/wakeup_files.h"

#include <algorithm>

#include "base/log.h"
#include "utils/file_io.h"

namespace tavrin::services {

namespace fs = std::filesystem;

namespace {
constexpr std::string_view kLog = "tavrin::services::wakeup_files";
}

bool is_wakeup_file_name(const fs::path& name) {
  return name.extension() == ".json" && name.stem() != "promised-steps";
}

std::optional<Wakeup> read_wakeup_file(const fs::path& file) {
  auto text = utils::file_io::read_utf8_text(file);
  // Carries a file error into the same Result as a JSON error, so one branch handles both.
  auto wakeup = text ? read_wakeup_json(*text) : Result<Wakeup>(std::unexpected(text.error()));
  if (!wakeup) {
    TV_WARN(kLog, "Wake-up {} does not read: {}", file.string(), wakeup.error().to_string());
    return std::nullopt;
  }
  return std::move(*wakeup);
}

std::vector<Wakeup> read_wakeup_files(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  // The error-code forms end the loop instead of throwing, keeping the paths found so far.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (is_wakeup_file_name(it->path().filename())) files.push_back(it->path());
  // Directory iteration has no fixed order.
  std::sort(files.begin(), files.end());
  std::vector<Wakeup> out;
  for (const auto& f : files)
    if (auto w = read_wakeup_file(f)) out.push_back(std::move(*w));
  return out;
}

}  // namespace tavrin::services
