// The bank transactions importer: a bank's CSV export becomes one breadcrumb entry per payment
// ("Paid 4.50: Coffee shop", "Received ..."), written under the source key
// "transactions/<account slug>".
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "models/breadcrumb_source.h"
#include "services/importers/breadcrumb_writer.h"
#include "services/importers/import_tally.h"
#include "time/civil.h"
#include "time/time_zone.h"

namespace tavrin::services::importers {

// Reads the whole file (UTF-8 after an optional byte-order mark, else ISO 8859-1), finds the
// header among the first 15 lines and turns every readable row into an entry; the dates the
// file holds replace the source's stored entries of those dates. Errors: "Could not read
// {path}: {cause}", "No header row with a date and an amount: is this a bank's CSV export?",
// or the writer's text. Blocking.
ImportResult import_transactions_csv(const models::BreadcrumbSource& source, const std::string& path,
                                     const std::string& account_name,
                                     const std::filesystem::path& registry_dir,
                                     const std::filesystem::path& notes_dir, ImportTally* tally = nullptr);

// The entries of a file's bytes, ordered by `ts`; the header error text when none is found.
// Rows without a date or an amount, of amount 0, or declined are counted in `tally`.
Result<std::vector<BreadcrumbEntry>> transactions_from_csv(std::string_view bytes,
                                                           const std::string& account_name,
                                                           ImportTally* tally = nullptr);

// The account name trimmed, "account" when that leaves nothing.
std::string transactions_account(std::string_view account_name);

// The instant of a wall time of the machine's zone and the offset used for it: the offset of
// the only (or the earlier) pass; for a wall time the clock skips, the offset in force just
// before the jump.
struct LocalInstant {
  std::int64_t ts;
  int offset_seconds;
};
LocalInstant local_wall_instant(const timefmt::DateTime& wall);
LocalInstant local_wall_instant(const timefmt::TimeZone& zone, const timefmt::DateTime& wall);

}  // namespace tavrin::services::importers
