// A quick look at an existing time-log data file, for deciding that a log is unchanged without
// reading the whole file: the stored source hash from the file's head, taken only when the file
// opens with a complete `metadata` object and closes with its `entries` array and the outer
// object, as both writers' files do. A file cut short fails the closing test. Anything else
// gives no hash, and the caller reads the whole file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::time_logs {

// The hash of a file's text whose head and tail are `head` and `tail` (they may overlap or be
// the same text); none when the shape above does not hold.
std::optional<std::string> data_file_head_hash(std::string_view head, std::string_view tail);

// Reads the head and tail of `file` and gives the hash as above; none when it cannot be read.
std::optional<std::string> data_file_quick_hash(const std::filesystem::path& file);

// The same for the file at `relative` below the open folder `dir_fd` (or AT_FDCWD): a batch
// opens its folder once instead of walking the whole path for every log.
std::optional<std::string> data_file_quick_hash_at(int dir_fd, const char* relative);

}  // namespace tavrin::time_logs
