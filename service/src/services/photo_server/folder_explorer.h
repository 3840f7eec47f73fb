// A read-only listing of a folder tree as plain text, with sizes and modification dates, for
// agents and local programs. A scan is kept for ten minutes in the scratch folder's
// "explore-cache" and served a page (max_tokens / 15 lines) at a time, so paging is cheap.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrin::services {

struct ExploreRequest {
  std::string path;
  std::uint64_t max_tokens = 4000;
  std::uint64_t depth = 2;
  bool compute_sizes = false;
  std::uint64_t offset = 0;
};

// Blocking. The page text, or the error text ("Cannot access {}: {}", "{} is not a file or
// directory", "Failed to write scan cache: {}", "Failed to read scan cache: {}", or why the path
// is refused: it must be absolute and outside the folders closed to agents and the app's private
// and configuration folders, which a scan lists but never opens). `scratch_dir` holds the cache.
Result<std::string> explore_folder(const ExploreRequest& request, const std::filesystem::path& scratch_dir);

// SipHash-1-3 of the path bytes, 0xFF, the depth as 8 little-endian bytes and the sizes flag,
// in lower-case hexadecimal without leading zeros.
std::string explore_scan_id(std::string_view path, std::uint64_t depth, bool compute_sizes);

struct FolderMeasure {
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
};

// Regular files below `folder` (links not followed), stopping once `file_limit` files are
// counted or `deadline` has passed; unreadable folders are skipped.
FolderMeasure measure_folder(const std::filesystem::path& folder, std::uint64_t file_limit,
                             std::chrono::steady_clock::time_point deadline);

// "1023B", "1KB", "1.0MB", "2.5GB", "1.0TB": steps of 1024, no space.
std::string human_size_text(std::uint64_t bytes);

// "%m-%d" in the current UTC year, else "%Y-%m-%d"; "?" for none or a time before 1970.
std::string short_date_text(std::optional<std::chrono::system_clock::time_point> time,
                            std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace tavrin::services
