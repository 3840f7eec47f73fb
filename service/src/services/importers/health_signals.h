// Health days as readable traces: the day's breadcrumb entries (summary, bouts, periods, timed
// events, sleep, hand washing, raised heart rate while still) and its "Every 5 minutes" table,
// and the importer of an Apple Health export source built on them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "models/breadcrumb_source.h"
#include "services/importers/breadcrumb_writer.h"
#include "services/importers/health_day.h"
#include "services/importers/import_tally.h"

namespace tavrin::services::importers {

// The day's entries ordered by `ts` (stable); empty when `date` does not read as "%Y-%m-%d".
std::vector<BreadcrumbEntry> health_day_entries(const HealthDay& day);

// The "## Every 5 minutes" section of the day note; empty when `date` does not read or the day
// has no value to show.
std::string render_five_minute_table(const HealthDay& day);

// An entry of the day: source "Health", the day's date and tz.
BreadcrumbEntry new_health_entry(const HealthDay& day, std::int64_t ts, std::string_view label, double hours,
                                 std::string text);
// The same for a day given by its date and tz (the phone's uploaded days).
BreadcrumbEntry new_health_entry(std::string_view date, std::string_view tz, std::int64_t ts,
                                 std::string_view label, double hours, std::string text);

// 1234567 -> "1,234,567"; -1500 -> "-1,500".
std::string format_thousands(std::int64_t value);

// Reads the export at `export_path` and writes every day of it under the source key "health":
// its days replace the stored entries of those days, other days stay. An export of the same size,
// time and content as the last one imported is not read again (0, nothing written). Fails with
// "Apple Health export not found: {path}" when the path cannot be examined, "Apple Health export
// is not a regular file: {path}" for a folder, link or FIFO, else with the reader's or writer's
// text; a failed read writes nothing.
ImportResult import_apple_health_export(const models::BreadcrumbSource& source,
                                        const std::string& export_path,
                                        const std::filesystem::path& registry_dir,
                                        const std::filesystem::path& notes_dir, ImportTally* tally = nullptr);

}  // namespace tavrin::services::importers
