// The one-time rewrite of photo-server links in vault notes from the old fixed port 21435 to
// the port this service listens on. Runs twice at start-up, as "photo_url_v1" and
// "photo_url_v2"; each id is recorded in completed_migrations and never runs again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/error.h"
#include "utils/console.h"

namespace tavrin::services {

inline constexpr std::uint16_t kOldPhotoServerPort = 21435;

// Every "http://localhost:21435/" and "http://127.0.0.1:21435/" in `text` becomes
// "http://127.0.0.1:<port>/" (without the slash it is not a link to the old server). True when
// the text changed.
bool rewrite_photo_urls(std::string& text, std::uint16_t port);

// Does nothing when `id` is already recorded. With port 21435 only records the id (a failed save
// is ignored). Otherwise rewrites every .md note below `registry_dir` (links not followed, every
// note counted as scanned even when it is not UTF-8) atomically, keeping its mode (a failed write is
// logged and skipped), prints its two progress lines, then records the id. Blocking. Errors:
// the configuration cannot be loaded, or "save completed_migrations" over the save error.
Result<> migrate_photo_url_v1(const std::filesystem::path& registry_dir, std::string_view id,
                              std::uint16_t port, const utils::ConsoleWrite& console);

}  // namespace tavrin::services
