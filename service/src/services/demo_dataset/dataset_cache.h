// The local cache of the demo dataset: where it lies, whether an earlier fetch is complete
// enough to fall back on, what it holds, and which cached files a new fetch leaves stale.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::services::demo {

// <application cache folder>/DemoCache/<household slug>. Not created.
std::filesystem::path demo_cache_root(const std::filesystem::path& app_cache_dir);

// The cached file of a dataset path, or none when the path is not a safe dataset path.
std::optional<std::filesystem::path> dataset_cache_path(const std::filesystem::path& cache_root,
                                                        std::string_view dataset_path);

// True when the cache root holds the demo vault's manifest copy as a regular file and a
// ".dataset-version" that reads, trimmed, as the current version. Never fails: anything missing
// or unreadable gives false.
bool has_complete_earlier_fetch(const std::filesystem::path& cache_root);

// Paths ("/"-separated) of every entry below `folder` that is not a folder, relative to it, in
// no particular order. Folders that cannot be read contribute nothing.
std::vector<std::string> list_files_relative(const std::filesystem::path& folder);

// One download of a provisioning: the dataset path it fetches and from where.
struct DemoFetchJob {
  std::string dataset_path;
  std::string url;
};

// The job for a dataset path, from the endpoint that serves it.
DemoFetchJob demo_fetch_job(std::string_view dataset_path);

// The names of `names` that are not in `keep` (exact bytes), sorted by bytes. A manifest copy
// ("MANIFEST.txt" of a fixtures folder, by its dataset path or relative to that folder) is never
// listed: it is the fallback of a failed fetch and is only ever replaced by the new copy.
std::vector<std::string> sorted_names_not_in(std::span<const std::string> names,
                                             std::span<const std::string> keep);
// The same, keeping the dataset paths that `jobs` fetch.
std::vector<std::string> sorted_names_not_in_jobs(std::span<const std::string> names,
                                                  std::span<const DemoFetchJob> jobs);

}  // namespace tavrin::services::demo
