// New files that never replace an existing one: each is created exclusively, and a name that is
// taken moves on to "<stem>-2", "<stem>-3", ... so two writers that formed the same name both
// keep their file. The writing itself is the platform's (platform/atomic_file.h), in the file's
// folder opened beneath its guarded folder; these add the paths, the names and the errors.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "base/error.h"

namespace tavrin::utils {

// Tries `create` with "<dir>/<stem><ext>", then "<dir>/<stem>-2<ext>", and so on (`ext`
// includes its dot, or is empty). `create` answers true when it made the file, false when the
// name was taken; its error ends the search. Answers the path made; fails with
// "No free name for <stem> in <dir>" after 1000 taken names.
Result<std::filesystem::path> create_with_free_name(
    const std::filesystem::path& dir, std::string_view stem, std::string_view ext,
    const std::function<Result<bool>(const std::filesystem::path&)>& create);

// Writes `bytes` into a file created at `path` that did not exist; false, writing nothing, when
// something stands there. A failed write removes the file it created.
// These writers take `folder`, an open folder, where the file is to be made in a folder this
// process reaches by no name of its own (a round's world): the file is then `path`'s file name
// in it, made through no link, and `path` only names it in messages.
Result<bool> write_new_file(const std::filesystem::path& path, std::string_view bytes, int folder = -1);

// Copies the content of `source` into a new file at `target`, as write_new_file does.
Result<bool> copy_to_new_file(const std::filesystem::path& source, const std::filesystem::path& target);
// The same from a regular file the caller opened (read from its start, its offset untouched), for
// a source that was checked once and must not be looked up by name again.
Result<bool> copy_opened_to_new_file(int source_fd, const std::filesystem::path& target, int folder = -1);

// Writes `bytes` to a temporary sibling and then links it in at `path` (Put::only_new), so a
// reader never sees a half-written file; false, with the sibling removed, when `path` was taken
// meanwhile.
Result<bool> publish_new_file(const std::filesystem::path& path, std::string_view bytes, int folder = -1);

// Writes `bytes` as `path`'s file name in the open folder `folder` (a round's world): to a
// temporary sibling first, then renamed over whatever stands at the name, a link replaced and
// never written through, so a reader sees the old file or the new one whole.
Result<void> replace_file_in(int folder, const std::filesystem::path& path, std::string_view bytes);

// Renames `from` (a file, folder or link, never followed) to `to` unless something stands at
// `to`: false, with nothing moved, when it does. Both must lie on one file system. Each folder
// is opened through no link (utils/files/remove_beneath.h, open_entry_folder): a way through a
// link fails as open_beneath refuses it.
Result<bool> rename_new(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace tavrin::utils
