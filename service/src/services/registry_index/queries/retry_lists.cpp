/*
 * Builds the lists of failed items for a retry. failed_item_paths runs the index query of one kind
 * and keeps the paths in the active identity's folder. The count and the merged list both go
 * through it, so they share one filter and one way of failing.
 */
#include "services/registry_index/queries/retry_lists.h"

#include <algorithm>

#include "models/derived_settings.h"
#include "services/config_service.h"
#include "services/registry_index/queries/work_queues.h"
#include "services/vault_layout/identity_folder.h"
#include "text/case.h"
#include "utils/dated_paths.h"

namespace tavrin::services {
namespace fs = std::filesystem;

std::optional<RetryKind> parse_retry_kind(std::string_view text) {
  const std::string word = text::ascii_lower(text);
  // An empty word is a valid request for all, which leaves nullopt to mean an unknown word.
  if (word.empty() || word == "all") return RetryKind::all;
  if (word == "audio") return RetryKind::audio;
  if (word == "visual") return RetryKind::visual;
  return std::nullopt;
}

Result<std::vector<std::string>> failed_item_paths(const RegistryIndex& index, std::string_view kind_word) {
  Result<std::vector<FailedItem>> items = std::vector<FailedItem>{};
  if (kind_word == "audio")
    items = registry_failed_audio_items(index);
  else if (kind_word == "visual")
    items = registry_failed_visual_items(index);
  else
    return std::vector<std::string>{};
  if (!items) return fail(std::move(items.error()));

  const auto identity_folder = load_current_identity_folder();
  fs::path registry;
  // A configuration that does not load is no error: registry stays an empty path and the filter
  // still runs.
  if (auto config = load_app_config()) registry = models::app_config_registry_dir(*config);
  std::vector<std::string> paths;
  paths.reserve(items->size());
  for (auto& item : *items)
    if (utils::path_in_identity_folder(item.file_path, registry, identity_folder))
      paths.push_back(std::move(item.file_path));
  return paths;
}

Result<std::size_t> count_failed_items(const RegistryIndex& index, std::string_view kind_word) {
  auto paths = failed_item_paths(index, kind_word);
  if (!paths) return fail(std::move(paths.error()));
  return paths->size();
}

Result<std::vector<std::string>> list_failed_items(RetryKind kind, const RegistryIndex& index) {
  std::vector<std::string> out;
  for (auto [k, word] : {std::pair{RetryKind::audio, "audio"}, std::pair{RetryKind::visual, "visual"}}) {
    if (kind != k && kind != RetryKind::all) continue;
    auto paths = failed_item_paths(index, word);
    if (!paths) return fail(std::move(paths.error()));
    out.insert(out.end(), std::make_move_iterator(paths->begin()), std::make_move_iterator(paths->end()));
  }
  // unique drops only neighbouring repeats, so the sort has to come first. A path found by both
  // queries is there twice before this and once after.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace tavrin::services
