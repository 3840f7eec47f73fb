// The iMessage importer: messages of a Mac's Messages database ("Library/Messages/chat.db" under
// the home folder; on Linux only where the person copied it) become breadcrumb entries under
// the source key "imessage". The live file is never opened: it is copied with its -wal and -shm
// files into a private folder, removed on every path, and the copy is opened read-only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "models/breadcrumb_source.h"
#include "services/importers/breadcrumb_writer.h"
#include "time/civil.h"

namespace tavrin::services::importers {

// The query over the copy; ?1 is the lower bound in nanoseconds since 2001-01-01T00:00:00Z.
std::string_view imessage_query();

// (Unix seconds - 978307200) x 1000000000.
std::int64_t apple_epoch_nanos(timefmt::Instant instant);

// Messages newer than the last import; when `filter_contacts` is not empty only those whose
// handle or chat name contains an entry. Errors: "Could not find home directory", "iMessage
// database not found. Ensure Full Disk Access is granted.", "Failed to create temp dir: ...",
// "Failed to copy iMessage DB: ...", "Failed to open iMessage DB: ...", "iMessage query failed:
// ...", "iMessage query map failed: ...", or the writer's text. Blocking.
ImportResult import_imessage(const models::BreadcrumbSource& source,
                             const std::vector<std::string>& filter_contacts,
                             const std::filesystem::path& registry_dir,
                             const std::filesystem::path& notes_dir);

}  // namespace tavrin::services::importers
