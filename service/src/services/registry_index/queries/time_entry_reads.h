// Reading time entries and breadcrumbs back from the index as timeline items for a range of
// local days. Each read takes the connection lock for its whole run.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "services/registry_index/queries/timeline_item.h"
#include "services/registry_index/store/registry_index.h"

namespace tavrin::services {

// Newest first. `start_date` and `end_date` are "%Y-%m-%d" local days, both included; a date
// that does not read sets no bound. Rows that cannot be decoded are skipped with a warning;
// SQLite's error on preparing the statement is returned.
Result<std::vector<TimelineItem>> registry_time_entries_in_range(const RegistryIndex& index,
                                                                 const std::optional<std::string>& start_date,
                                                                 const std::optional<std::string>& end_date);
// A time entry with the hours logged for it, which its item carries only inside its text.
struct TimeEntryHours {
  TimelineItem item;
  std::optional<double> hours;
};
// The same entries as registry_time_entries_in_range, at their stored times, with their hours.
Result<std::vector<TimeEntryHours>> registry_time_entry_hours_in_range(
    const RegistryIndex& index, const std::optional<std::string>& start_date,
    const std::optional<std::string>& end_date);
Result<std::vector<TimelineItem>> registry_breadcrumbs_in_range(const RegistryIndex& index,
                                                                const std::optional<std::string>& start_date,
                                                                const std::optional<std::string>& end_date);

}  // namespace tavrin::services
