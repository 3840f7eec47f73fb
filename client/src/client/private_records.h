// Records the service decides on as the person's, kept as lines of a file in the app's private
// folder (beside the stamp key, which no round reaches) rather than as marks in the vault a round
// could write. Each line begins with its key (up to the first tab, or the whole line), and the
// last line of a key is its record; lines starting with "#" are none, and so are a line holding
// a NUL and a last line without its line feed (an append cut short). A file that is a link, no
// plain file of the user's own or larger than kPrivateRecordLimit holds nothing
// (client/private_file.h reads and writes every file of the folder); no put takes it past that.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrin::client {

inline constexpr long kPrivateRecordLimit = 64L << 20;
// Lines are appended to a record until it is this large, or twice as large as its records were
// at its last rewrite, whichever is more; then it is rewritten.
inline constexpr std::size_t kPrivateRecordAppendFloor = std::size_t{256} << 10;

// `<private folder>/<name>`.
std::filesystem::path private_record_file(std::string_view name);

// A path as records key it: absolute, links resolved, without a trailing "/".
std::string private_record_path_key(const std::filesystem::path& path);

// The line of `name` whose key is `key`; none when there is none or the file cannot be read.
std::optional<std::string> private_record_line(std::string_view name, std::string_view key);

// Puts `line` (its key `key`) in `name`, in place of any line of that key: the private folder
// locked against other programs, the file made 0600, the line appended and synced. Once the
// appended lines have grown the file past kPrivateRecordAppendFloor and twice what its records
// took at the last rewrite, it is rewritten with each key's last line alone, dropping the records
// of paths that are gone (a card deleted or moved); so is a file holding a torn line or a NUL.
// Refused for an empty key, a key or line with a line break, a key holding a tab or starting with
// "#", a file that is a link or no plain file, and records that would not fit kPrivateRecordLimit.
Result<void> put_private_record_line(std::string_view name, std::string_view key, std::string_view line);

}  // namespace tavrin::client
