// Records the service decides on as the person's, kept as lines of a file in the app's private
// folder (beside the stamp key, which no round reaches) rather than as marks in the vault a round
// could write. Each line begins with its key (up to the first tab, or the whole line); a file
// that is a link, no plain file or too large holds nothing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrin::client {

// `<private folder>/<name>`.
std::filesystem::path private_record_file(std::string_view name);

// A path as records key it: absolute, links resolved, without a trailing "/".
std::string private_record_path_key(const std::filesystem::path& path);

// The line of `name` whose key is `key`; none when there is none or the file cannot be read.
std::optional<std::string> private_record_line(std::string_view name, std::string_view key);

// Puts `line` (its key `key`) in `name`, in place of any line of that key: the private folder
// locked against other programs, the file 0600 and rewritten whole. Refused for a key or line
// with a line break, or a key holding a tab.
Result<void> put_private_record_line(std::string_view name, std::string_view key, std::string_view line);

}  // namespace tavrin::client
