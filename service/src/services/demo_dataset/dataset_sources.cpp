/*
 * Builds the web address of a dataset file and judges dataset paths as plain text. The URL
 * functions meet in one formatter, which joins a base, the repository's owner and name, the fixed
 * ref and the encoded path. The file ending picks the endpoint, and the same test decides whether
 * a cached copy may be kept. The path checks stand apart from the URL building, which encodes a
 * path without checking it, so a caller that needs a checked path runs them itself.
 */
#include "services/demo_dataset/dataset_sources.h"

#include <fmt/core.h>

#include "text/case.h"
#include "utils/web/percent_encode.h"

namespace tavrin::services::demo {
namespace {

// Folds only `text`, so the suffix must be given in lower case: "a/b.JPG" matches ".jpg", but
// nothing would match ".JPG".
bool ends_with_ascii_nocase(std::string_view text, std::string_view lower_suffix) {
  if (text.size() < lower_suffix.size()) return false;
  const auto tail = text.substr(text.size() - lower_suffix.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    if (text::ascii_lower(tail[i]) != lower_suffix[i]) return false;
  }
  return true;
}

// `middle` is joined without a separator, so it is either empty or ends in "/", as "media/" does.
// Only the dataset path is encoded; the host's fields go in as they are.
std::string endpoint_url(std::string_view base, std::string_view middle, const DatasetHost& host,
                         std::string_view dataset_path) {
  return fmt::format("{}/{}{}/{}/main/{}", base, middle, host.owner, host.repository,
                     encode_url_path(dataset_path));
}

}  // namespace

std::string encode_url_path(std::string_view dataset_path) {
  return utils::percent_encode_path(dataset_path);
}

std::string fixture_raw_url(std::string_view dataset_path, const DatasetHost& host) {
  return endpoint_url(host.raw_base, "", host, dataset_path);
}

std::string fixture_media_url(std::string_view dataset_path, const DatasetHost& host) {
  return endpoint_url(host.media_base, "media/", host, dataset_path);
}

std::string fixture_url(std::string_view dataset_path, const DatasetHost& host) {
  return is_lfs_media_path(dataset_path) ? fixture_media_url(dataset_path, host)
                                         : fixture_raw_url(dataset_path, host);
}

std::string demo_manifest_url(const DatasetHost& host) {
  return fixture_raw_url(kDemoManifestPath, host);
}

std::string period_close_manifest_url(const DatasetHost& host) {
  return fixture_raw_url(kPeriodCloseManifestPath, host);
}

std::string audio_manifest_url(std::string_view person_id, const DatasetHost& host) {
  return fixture_raw_url(fmt::format("generate/audio/manifests/{}.yaml", person_id), host);
}

std::string photo_manifest_url(std::string_view person_id, const DatasetHost& host) {
  return fixture_raw_url(fmt::format("generate/photos/manifests/{}.yaml", person_id), host);
}

bool is_lfs_media_path(std::string_view dataset_path) {
  if (dataset_path.size() <= 3) return false;
  return ends_with_ascii_nocase(dataset_path, ".png") || ends_with_ascii_nocase(dataset_path, ".jpg") ||
         ends_with_ascii_nocase(dataset_path, ".m4a");
}

bool keep_cached_fixture(std::string_view dataset_path, bool cached_exists) {
  return cached_exists && is_lfs_media_path(dataset_path);
}

bool is_safe_dataset_path(std::string_view line) {
  if (line.empty() || line.front() == '/') return false;
  if (line.find('\\') != std::string_view::npos || line.find(':') != std::string_view::npos) return false;
  std::size_t start = 0;
  while (true) {
    const auto slash = line.find('/', start);
    const auto segment =
        line.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // A trailing slash is caught here too: for "a/b/" the last `start` equals the length, so the
    // segment is empty and the path is refused.
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

// The length test comes first, which keeps the index below in range and demands at least one
// character after the slash. The slash test refuses a sibling such as "demo-vaultish" for the
// prefix "demo-vault".
bool is_dataset_path_below(std::string_view path, std::string_view prefix) {
  return path.size() > prefix.size() + 1 && path.starts_with(prefix) && path[prefix.size()] == '/' &&
         is_safe_dataset_path(path);
}

}  // namespace tavrin::services::demo
