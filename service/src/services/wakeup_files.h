// The wake-up files of a wake-ups folder: one JSON `Wakeup` per "<id>.json" file. Each file is
// read on its own, so one bad file is reported and skipped without hiding the others. A file's
// `id` names the files that saving, cancelling and firing it write or remove, so a file whose
// `id` is not a wake-up id, or not its own name, does not read: no path is ever made from it.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "services/wakeup_record.h"

namespace tavrin::services {

// True for a wake-up file's name: extension exactly "json", and not "promised-steps.json".
bool is_wakeup_file_name(const std::filesystem::path& name);

// True for the ids wake-ups are created with: "w-", eight digits, "-", six digits, "-" and one
// or more digits (w-20261102-081500-1).
bool is_wakeup_id(std::string_view id);

// The wake-up of one file: the whole file as UTF-8, one `Wakeup` and nothing but white space
// after it, whose `id` is a wake-up id equal to the file's name without ".json". Otherwise logs
// "Wake-up <path> does not read: <error>" and gives none.
std::optional<Wakeup> read_wakeup_file(const std::filesystem::path& file);

// The wake-ups of every wake-up file in `folder`, in file-name order; a missing folder gives
// none.
std::vector<Wakeup> read_wakeup_files(const std::filesystem::path& folder);

}  // namespace tavrin::services
