// The wake-up files of a wake-ups folder: one JSON `Wakeup` per "<id>.json" file. Each file is
// read on its own, so one bad file is reported and skipped without hiding the others.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "services/wakeup_record.h"

namespace tavrin::services {

// True for a wake-up file's name: extension exactly "json", and not "promised-steps.json".
bool is_wakeup_file_name(const std::filesystem::path& name);

// The wake-up of one file: the whole file as UTF-8, one `Wakeup` and nothing but white space
// after it. Otherwise logs "Wake-up <path> does not read: <error>" and gives none.
std::optional<Wakeup> read_wakeup_file(const std::filesystem::path& file);

// The wake-ups of every wake-up file in `folder`, in file-name order; a missing folder gives
// none.
std::vector<Wakeup> read_wakeup_files(const std::filesystem::path& folder);

}  // namespace tavrin::services
