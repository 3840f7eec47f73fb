// The months with work on the person's growth maps: the dated traces the map work leaves (a
// map's scans, dated party lines, dated drafts and campaigns), up to today. In the growth
// edition these are the months a favour ask may be about.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::services {

// The months ("YYYY-MM", ascending, each once) of <vault>/Notes/brimlo/maps with activity not
// after today's local date. Reads files only; whatever cannot be listed or read is skipped.
std::vector<std::string> scan_growth_maps_activity(const std::filesystem::path& vault);

// The same with today (YYYY-MM-DD) given.
std::vector<std::string> scan_growth_maps_activity_on(const std::filesystem::path& vault,
                                                      std::string_view today);

}  // namespace tavrin::services
