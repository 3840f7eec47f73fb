// The breadcrumb writers: one batch of one source's traces becomes a day note per date under
// <registry>/<identity folder>/breadcrumbs/<source key>/ and the source's data file
// <notes>/parsed-time-logs/breadcrumb-<id>/data.json, which the time-entry index picks up.
// Every file is written whole (utils/files/atomic_write.h); a data file that no longer reads is moved
// aside ("data.json.unreadable-<seconds>") and rebuilt from the day notes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "models/breadcrumb_source.h"
#include "services/importers/breadcrumb_data.h"

namespace tavrin::services::importers {

// What an importer answers: the number of entries written, or a one-line error.
using ImportResult = Result<std::uint64_t>;
// Text to end a date's day note with, by date.
using DayExtras = std::map<std::string, std::string>;

// How a batch meets the data file already there.
enum class BatchMode {
  // Incremental imports: keep every stored entry, add the batch's entries that are not stored
  // yet (equal `ts`, `source_detail` and `text`), and render each touched date from all of its
  // entries, so a later batch never drops earlier traces.
  accumulate,
  // Full re-reads (the Apple Health export): the data file holds the batch alone.
  replace,
  // The phone's health days: stored entries of the batch's dates give way to the batch's.
  replace_dates,
};

// Source ids name folders: [A-Za-z0-9_-], 1 to 64 characters.
bool is_valid_breadcrumb_source_id(std::string_view id);

// The writers below in one function, with the active identity's folder given (none: fails
// with "No active identity configured — run migration first").
ImportResult write_breadcrumb_batch(BatchMode mode, const std::vector<BreadcrumbEntry>& entries,
                                    const DayExtras& extras, const models::BreadcrumbSource& source,
                                    const std::filesystem::path& registry_dir,
                                    const std::filesystem::path& notes_dir, std::string_view source_key,
                                    const std::optional<std::string>& identity_folder);

// Incremental imports (accumulate), for the active identity of the loaded configuration.
ImportResult write_breadcrumb_files(const std::vector<BreadcrumbEntry>& entries, const DayExtras& extras,
                                    const models::BreadcrumbSource& source,
                                    const std::filesystem::path& registry_dir,
                                    const std::filesystem::path& notes_dir, std::string_view source_key);
ImportResult write_breadcrumb_files_plain(const std::vector<BreadcrumbEntry>& entries,
                                          const models::BreadcrumbSource& source,
                                          const std::filesystem::path& registry_dir,
                                          const std::filesystem::path& notes_dir,
                                          std::string_view source_key);
// Full re-reads (replace).
ImportResult replace_breadcrumb_files(const std::vector<BreadcrumbEntry>& entries, const DayExtras& extras,
                                      const models::BreadcrumbSource& source,
                                      const std::filesystem::path& registry_dir,
                                      const std::filesystem::path& notes_dir, std::string_view source_key);
// Per-date replacement (replace_dates).
ImportResult merge_breadcrumb_files(const std::vector<BreadcrumbEntry>& entries, const DayExtras& extras,
                                    const models::BreadcrumbSource& source,
                                    const std::filesystem::path& registry_dir,
                                    const std::filesystem::path& notes_dir, std::string_view source_key);

// The text of one date's day note; `entries` are that date's, already in order.
std::string render_breadcrumb_day_note(const std::vector<BreadcrumbEntry>& entries,
                                       const models::BreadcrumbSource& source, std::string_view source_key,
                                       std::string_view date, const std::optional<std::string>& extra);

// MD5 of the compact JSON of the entry list, 32 lowercase hex digits.
std::string breadcrumb_entries_hash(const std::vector<BreadcrumbEntry>& entries);

// <notes>/parsed-time-logs/breadcrumb-<id>
std::filesystem::path breadcrumb_data_dir(const std::filesystem::path& notes_dir, std::string_view source_id);

}  // namespace tavrin::services::importers
