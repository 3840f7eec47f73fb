// The narrative notes that agent rounds keep in <notes folder>/life for the home page:
// "current-context.md", "long-horizon-context.md", "may-need-attention.md", "eras.md" and
// "biography.md".
#pragma once

#include <filesystem>
#include <optional>

#include "daemon/routes/life_view_records.h"

namespace tavrin::daemon {

using server::HomeNarrative;
using server::NarrativeFile;

// Nothing when the file cannot be read as text or holds only white space. `modified_at` is the
// modification time in whole seconds, UTC, "+00:00" (times before 1970 count as 1970), or empty
// when the file's metadata cannot be read.
std::optional<NarrativeFile> read_narrative_file(const std::filesystem::path& path);

// The five files of `life_dir`, null for each that gave nothing, and the folder itself.
HomeNarrative read_home_narrative(const std::filesystem::path& life_dir);

}  // namespace tavrin::daemon
