// The WhatsApp importer: messages read through the outside program `wacli` become breadcrumb
// entries ("me: ..." or "<chat>: ...") under the source key "whatsapp".
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "models/breadcrumb_source.h"
#include "services/importers/breadcrumb_data.h"
#include "services/importers/breadcrumb_writer.h"
#include "services/importers/import_tally.h"
#include "services/importers/messaging/messaging_cli.h"

namespace tavrin::services::importers {

// `wacli messages list --limit 100000 --json [--store <store>] [--after <last import>]`; only
// messages whose ChatJID is one of `filter_chats` when that list is not empty. Errors: "wacli is
// not installed. Install with: brew install steipete/tap/wacli", "Failed to run wacli: ...",
// "wacli timed out after 30 minutes", "wacli failed: {stdout}", "Failed to parse wacli JSON:
// ...", "wacli error: {error}", "wacli returned no data", or the writer's text. Blocking.
ImportResult import_whatsapp(const models::BreadcrumbSource& source,
                             const std::optional<std::string>& store_path,
                             const std::vector<std::string>& filter_chats,
                             const std::filesystem::path& registry_dir,
                             const std::filesystem::path& notes_dir,
                             std::chrono::milliseconds time_limit = kMessagingTimeLimit,
                             ImportTally* tally = nullptr);

// The entries of one `wacli` document, in its order; the parse or wacli error text otherwise.
// Messages of other chats and messages without a readable time are counted in `tally`.
Result<std::vector<BreadcrumbEntry>> whatsapp_entries(std::string_view document,
                                                      const std::vector<std::string>& filter_chats,
                                                      ImportTally* tally = nullptr);

}  // namespace tavrin::services::importers
