// The timeline's reads of time entries and breadcrumbs: from the registry index, and for time
// entries from the parsed data files when the index is missing or fails.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "services/registry_index/queries/timeline_item.h"
#include "services/timeline_service/timeline_service.h"

namespace tavrin::services {

// Index reads; 0 and an empty list without an index or when the read fails.
std::uint64_t count_breadcrumbs(const TimelineService& service);
std::vector<TimelineItem> get_breadcrumb_items(const TimelineService& service,
                                               const std::optional<std::string>& date_from,
                                               const std::optional<std::string>& date_to);

// From the index, else from the data files below "parsed-time-logs" (entries with hours > 0).
std::uint64_t count_time_entries(const TimelineService& service);
std::vector<TimelineItem> get_time_session_items(const TimelineService& service,
                                                 const std::optional<std::string>& date_from,
                                                 const std::optional<std::string>& date_to);

// The data-file reads alone; the date filter applies only when both days parse.
std::uint64_t count_time_entries_in_files(const std::filesystem::path& notes_dir);
std::vector<TimelineItem> time_session_items_from_files(const std::filesystem::path& notes_dir,
                                                        const std::optional<std::string>& date_from,
                                                        const std::optional<std::string>& date_to);

// Appends every file named "data.json" below `dir`, at any depth, except inside folders named
// "data" (the editor plug-in's output beside a log), and not through links to folders; each
// folder's entries in name order.
void collect_data_json_files(const std::filesystem::path& dir, std::vector<std::filesystem::path>& out);

}  // namespace tavrin::services
