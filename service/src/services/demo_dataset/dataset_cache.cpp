/*
 * Works out where demo files are cached, whether an earlier fetch can serve as a fallback, and
 * which cached files are no longer wanted. A cleanup can list the files on disk and subtract the
 * names to keep or the paths of the current jobs. Nothing here writes or deletes.
 */
#include "services/demo_dataset/dataset_cache.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>
#include <unordered_set>

#include "services/demo_dataset/dataset_sources.h"
#include "text/trim.h"
#include "text/utf8.h"

namespace tavrin::services::demo {
namespace fs = std::filesystem;
namespace {

bool is_manifest_copy(std::string_view name) {
  return name == "MANIFEST.txt" || name == kDemoManifestPath || name == kPeriodCloseManifestPath;
}

// The set holds views, so the strings behind `keep` must outlive the call; both callers fill it
// from their own arguments. Duplicates in `names` stay duplicates.
std::vector<std::string> sorted_difference(std::span<const std::string> names,
                                           const std::unordered_set<std::string_view>& keep) {
  std::vector<std::string> out;
  for (const auto& name : names)
    if (!keep.contains(name) && !is_manifest_copy(name)) out.push_back(name);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

fs::path demo_cache_root(const fs::path& app_cache_dir) {
  return app_cache_dir / "DemoCache" / std::string(kDemoHouseholdSlug);
}

std::optional<fs::path> dataset_cache_path(const fs::path& cache_root, std::string_view dataset_path) {
  // Checked before joining, because operator/ drops the left side when the right one is an
  // absolute path.
  if (!is_safe_dataset_path(dataset_path)) return std::nullopt;
  return cache_root / fs::path(std::string(dataset_path));
}

bool has_complete_earlier_fetch(const fs::path& cache_root) {
  // With an error code, a failed lookup gives false and does not throw.
  std::error_code ec;
  if (!fs::is_regular_file(cache_root / std::string(kDemoManifestPath), ec)) return false;
  std::ifstream in(cache_root / ".dataset-version", std::ios::binary);
  if (!in) return false;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  return text::trim(text) == kDatasetVersion;
}

std::vector<std::string> list_files_relative(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  // The error code forms replace a range-for, which would throw. If stepping fails, the listing
  // ends there and keeps the names found so far.
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  if (ec) return out;
  for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code type_ec;
    // Links are not followed into: a link is listed like a file.
    if (it->is_directory(type_ec) && !it->is_symlink(type_ec)) continue;
    // Relative by text alone, so a link is not resolved. Bytes that are not UTF-8 are replaced,
    // and such a name may no longer match the one on disk.
    auto name = text::utf8_lossy(it->path().lexically_relative(folder).string());
    std::replace(name.begin(), name.end(), '\\', '/');
    out.push_back(std::move(name));
  }
  return out;
}

DemoFetchJob demo_fetch_job(std::string_view dataset_path) {
  return DemoFetchJob{.dataset_path = std::string(dataset_path), .url = fixture_url(dataset_path)};
}

std::vector<std::string> sorted_names_not_in(std::span<const std::string> names,
                                             std::span<const std::string> keep) {
  return sorted_difference(names, std::unordered_set<std::string_view>(keep.begin(), keep.end()));
}

std::vector<std::string> sorted_names_not_in_jobs(std::span<const std::string> names,
                                                  std::span<const DemoFetchJob> jobs) {
  std::unordered_set<std::string_view> keep;
  for (const auto& job : jobs) keep.insert(job.dataset_path);
  return sorted_difference(names, keep);
}

}  // namespace tavrin::services::demo
