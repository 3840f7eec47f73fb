// The breadcrumb processor: once an hour it imports the enabled breadcrumb sources of the active
// identity, one at a time, and announces each import on the event bus. The same per-source step
// serves the breadcrumb routes' first sync and manual syncs. The importer dispatch maps a
// source's type to its importer.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"
#include "models/breadcrumb_source.h"
#include "services/importers/breadcrumb_writer.h"
#include "services/importers/import_tally.h"
#include "workers/manager.h"

namespace tavrin::workers {

// "git", "browser", "imessage", "health", "slack", "telegram", "whatsapp", "chat-export",
// "transactions".
std::string_view breadcrumb_source_kind(const models::BreadcrumbSourceType& type);

// Runs the source's importer; blocking work, for the blocking pool. A disabled source gives 0.
// The bank, WhatsApp, Telegram and Apple Health importers count what they read and skipped in
// `tally`.
services::importers::ImportResult run_source_importer(const models::BreadcrumbSource& source,
                                                      const std::filesystem::path& registry_dir,
                                                      const std::filesystem::path& notes_dir,
                                                      services::importers::ImportTally* tally = nullptr);

// One source: started event, the importer on the blocking pool, then the stamp and the complete
// event (with what was read, imported and skipped), or the error event. Imports of one source id
// take turns.
boost::asio::awaitable<Result<std::uint64_t>> import_breadcrumb_source(WorkerEventFn emit,
                                                                       models::BreadcrumbSource source,
                                                                       std::filesystem::path registry_dir,
                                                                       std::filesystem::path notes_dir);

// The source with that id, whatever its identity or flag; "Source {} not found" otherwise.
boost::asio::awaitable<Result<std::uint64_t>> sync_breadcrumb_source_by_id(std::string source_id,
                                                                           WorkerEventFn emit);

// One pass over the enabled sources of the active identity; fails only when the configuration
// does not load.
boost::asio::awaitable<Result<std::uint64_t>> breadcrumb_processor_tick(WorkerEventFn emit);

// The worker: the first pass 30 s after the start, then a pass an hour after each pass ends.
boost::asio::awaitable<void> run_breadcrumb_processor(WorkerEventFn emit);

}  // namespace tavrin::workers
