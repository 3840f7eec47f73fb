// Folders of cloud and device sources under the registry. Each value that becomes a folder name
// must be one plain folder name, so that a configured value can never point elsewhere.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "models/sources.h"

namespace tavrin::models {

// True when `name` can stand as one folder name: not empty, not "." or "..", and without a
// path separator ("/" or "\", which the Windows editions reading the same vault split on) or NUL.
bool is_plain_folder_name(std::string_view name);

// Fails with "<what> \"<name>\" must be a single folder name ..." unless is_plain_folder_name.
Result<> check_folder_name(std::string_view what, std::string_view name);

// "<identity_id>/cloud/<provider>", or none when either value is not a plain folder name.
std::optional<std::filesystem::path> cloud_source_folder(const CloudSource& source);

// "<identity_id>/devices/<device_name>/<partition name>", or none when a value is not a plain
// folder name.
std::optional<std::filesystem::path> device_partition_folder(const DeviceSource& source,
                                                             const Partition& partition);

// True when one of `sources` belongs to `identity_id` and has the provider "icloud".
bool has_icloud_source(const std::vector<CloudSource>& sources, std::string_view identity_id);

// A new iCloud source of `identity_id` for photos and voice, created and last seen `now`.
CloudSource new_icloud_source(std::string id, const std::string& identity_id, const std::string& now);

}  // namespace tavrin::models
