// Small file-system steps: folder creation, plain whole-file writes and reads, each failing
// with the system's message ("Permission denied (os error 13)").
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrin::utils::file_io {

// Creates `dir` with every missing parent; an existing folder is success.
Result<> make_dirs(const std::filesystem::path& dir);

// Creates or truncates `file` and writes all of `text`. Not atomic: seed notes and agent files
// are written in place.
Result<> write_text(const std::filesystem::path& file, std::string_view text);

// The whole file as bytes; an error when it cannot be opened or read.
Result<std::string> read_text(const std::filesystem::path& file);

// The whole file as text; an error also when it is not valid UTF-8.
Result<std::string> read_utf8_text(const std::filesystem::path& file);

// Whether something (a file, folder or link, even a dangling one) stands at `p`.
bool entry_exists(const std::filesystem::path& p);

// Whether `p` resolves to an existing entry (links followed).
bool resolves(const std::filesystem::path& p);

// Replaces every occurrence of `from` in `text`, left to right, by `to`.
void replace_all(std::string& text, std::string_view from, std::string_view to);

}  // namespace tavrin::utils::file_io
