// The brief of the hourly utility round: a short, bounded chore pass over what arrived since
// the last hour, kept apart from the dreamer's long narrative work.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tavrin::workers {

// The brief as the agent gets it (the round start adds its tool section and completion
// instruction). `now_utc` is the start time as RFC 3339 in UTC with "+00:00"; `tools` the app's
// tools section, inserted whole; `app_name` the product name the brief calls the run by.
std::string utility_cron_brief(std::string_view now_utc, const std::filesystem::path& vault,
                               std::string_view tools, std::string_view app_name);

}  // namespace tavrin::workers
