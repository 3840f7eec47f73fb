/*
 * Builds relative folder paths for cloud and device sources and refuses names that are not a
 * single component. Both path builders test every configured part before joining, since joining an
 * absolute part would replace what came before it. The error form of the same test serves callers
 * that need a message, and the iCloud helpers work only on records in memory.
 */
#include "models/source_folders.h"

#include "codec/debug_text.h"

namespace tavrin::models {

bool is_plain_folder_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The explicit length 3 keeps the NUL in the set; without it the view would end after the
  // backslash.
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

Result<> check_folder_name(std::string_view what, std::string_view name) {
  if (is_plain_folder_name(name)) return {};
  return fail(std::string(what) + " " + codec::debug_quoted(name) +
              " must be a single folder name (not empty, not \".\" or \"..\", without \"/\" or \"\\\")");
}

std::optional<std::filesystem::path> cloud_source_folder(const CloudSource& source) {
  if (!is_plain_folder_name(source.identity_id) || !is_plain_folder_name(source.provider))
    return std::nullopt;
  return std::filesystem::path(source.identity_id) / "cloud" / source.provider;
}

std::optional<std::filesystem::path> device_partition_folder(const DeviceSource& source,
                                                             const Partition& partition) {
  // One bad part rejects the whole path: a partition named ".." gives none even if the device is
  // fine.
  if (!is_plain_folder_name(source.identity_id) || !is_plain_folder_name(source.device_name) ||
      !is_plain_folder_name(partition.name)) {
    return std::nullopt;
  }
  return std::filesystem::path(source.identity_id) / "devices" / source.device_name / partition.name;
}

bool has_icloud_source(const std::vector<CloudSource>& sources, std::string_view identity_id) {
  for (const auto& s : sources)
    if (s.identity_id == identity_id && s.provider == "icloud") return true;
  return false;
}

CloudSource new_icloud_source(std::string id, const std::string& identity_id, const std::string& now) {
  CloudSource icloud;
  icloud.id = std::move(id);
  icloud.identity_id = identity_id;
  icloud.provider = "icloud";
  icloud.label = "iCloud";
  icloud.content_types = {"photos", "voice"};
  icloud.created_at = now;
  icloud.last_seen = now;
  return icloud;
}

}  // namespace tavrin::models
