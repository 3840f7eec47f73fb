// The Apple Health export reader: an `export.xml`, alone or inside a zip archive, streamed once
// and regrouped by local calendar day (see health_day.h). Workout routes come from the GPX files
// that the export's FileReference elements name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "services/importers/health_day.h"
#include "services/importers/import_tally.h"

namespace tavrin::services::importers {

// One startDate or endDate of the export ("2024-01-15 08:30:00 +0100").
struct ParsedExportTime {
  std::string date;    // the local date as written, "%Y-%m-%d"
  std::int64_t epoch;  // UTC seconds
  std::string offset;  // as written, colons removed
};

// Nothing when the text has no blank before its offset or its date-time does not read.
std::optional<ParsedExportTime> parse_export_datetime(std::string_view text);

// The factor that brings an amount in `unit` to metres, minutes or milligrams; 1 for units it
// does not know.
double unit_factor(std::string_view unit);

// The days of the export in ascending date order. A path whose extension is "zip" in any case
// is read as an archive (its first entry ending in "export.xml", streamed as it inflates),
// anything else as the XML itself, which must be a regular file and not a link. Fails when the
// archive or the XML cannot be opened ("Failed to open zip: ...", "export.xml not found in zip
// archive", "Failed to open XML: ..."), and when the stream is damaged, cut off or inflates past
// its bounds ("Apple Health XML parse error: ..."): no partial result is returned. Records that
// are unreadable, of untracked types or implausibly long, and refused routes, are counted in
// `tally`. Blocking.
Result<std::vector<HealthDay>> read_apple_health_export(const std::string& path,
                                                        ImportTally* tally = nullptr);

}  // namespace tavrin::services::importers
