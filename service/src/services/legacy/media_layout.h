// A cheap look for the older media layout in a folder: "photos" or "voice" in the folder or in
// one of its child folders, or a child folder named with eight hexadecimal digits. Child
// folders of the current layout ("time", "media", ...) are passed over. Reads only the folder
// and its direct children; changes nothing.
#pragma once

#include <filesystem>
#include <string_view>

namespace tavrin::services {

// Anything that cannot be read counts as absent, so this never fails.
bool has_legacy_media_layout(const std::filesystem::path& root);

// Whether `name` is eight hexadecimal digits (either case): an old per-identity folder's name.
bool is_legacy_id_folder_name(std::string_view name);

}  // namespace tavrin::services
