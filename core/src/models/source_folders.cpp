#include "models/source_folders.h"

#include "codec/debug_text.h"

namespace tavrin::models {

bool is_plain_folder_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

Result<> check_folder_name(std::string_view what, std::string_view name) {
  if (is_plain_folder_name(name)) return {};
  return fail(std::string(what) + " " + codec::debug_quoted(name) +
              " must be a single folder name (not empty, not \".\" or \"..\", without \"/\" or \"\\\")");
}

std::optional<std::filesystem::path> cloud_source_folder(const CloudSource& source) {
  if (!is_plain_folder_name(source.identity_id) || !is_plain_folder_name(source.provider)) return std::nullopt;
  return std::filesystem::path(source.identity_id) / "cloud" / source.provider;
}

std::optional<std::filesystem::path> device_partition_folder(const DeviceSource& source, const Partition& partition) {
  if (!is_plain_folder_name(source.identity_id) || !is_plain_folder_name(source.device_name) ||
      !is_plain_folder_name(partition.name)) {
    return std::nullopt;
  }
  return std::filesystem::path(source.identity_id) / "devices" / source.device_name / partition.name;
}

}  // namespace tavrin::models
