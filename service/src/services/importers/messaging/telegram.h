// The Telegram importer: recent messages read through the outside program `tg-cli` (installed
// as "tg") become breadcrumb entries ("<sender>: ...") under the source key "telegram".
#pragma once

#include <chrono>
#include <cstdint>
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

// The hours to ask for: 168 without a readable last import, else the whole hours since it (none
// when it lies ahead) plus one.
std::int64_t telegram_window_hours(const std::optional<std::string>& last_imported_at, std::int64_t now);

// The entries of `tg` output (a JSON array, or JSON lines with unreadable lines skipped), only
// chats named exactly in `filter_chats` when it is not empty, ordered by `ts`. Fails with
// "Failed to parse tg-cli JSON array: ..." for an array that does not read. Lines that do not
// read, messages of other chats, without text or without a time are counted in `tally`.
Result<std::vector<BreadcrumbEntry>> telegram_entries(std::string_view output,
                                                      const std::vector<std::string>& filter_chats,
                                                      ImportTally* tally = nullptr);

// `tg recent --hours <window> --limit 100000 --json --sync-first` with OUTPUT=json. Errors:
// "tg-cli is not installed. Install with: uv tool install kabi-tg-cli", "Failed to run tg-cli:
// ...", "tg-cli timed out after 30 minutes", "tg-cli failed: {stderr}", the array error above,
// or the writer's text. Blocking.
ImportResult import_telegram(const models::BreadcrumbSource& source,
                             const std::vector<std::string>& filter_chats,
                             const std::filesystem::path& registry_dir,
                             const std::filesystem::path& notes_dir,
                             std::chrono::milliseconds time_limit = kMessagingTimeLimit,
                             ImportTally* tally = nullptr);

}  // namespace tavrin::services::importers
