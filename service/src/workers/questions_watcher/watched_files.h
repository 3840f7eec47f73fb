// The files the questions watcher keeps in step with the index: question cards under the
// registry folder and the notes of the bookkeeping runs, each with its modification time.
// Only folders are listed and files stat'ed; no file is read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tavrin::workers {

// Full path (native text) to modification time in nanoseconds since the Unix epoch (0 when
// unreadable). Hashed: a pass compares thousands of paths and wants no order.
using FileSnapshot = std::unordered_map<std::string, std::int64_t>;

struct SnapshotPart {
  FileSnapshot files;
  // False when the top folder itself could not be listed (missing, unmounted, no access): the
  // part then says nothing about which of its files still exist.
  bool listed = false;
};

// The modification time of `path` in nanoseconds since the Unix epoch; 0 when it cannot be read.
std::int64_t file_mtime_ns(const std::filesystem::path& path);

// Every "*.md" file in <registry>/<identity>/questions for each identity folder whose name
// does not begin with "." and is not "_unmapped". Folders that cannot be listed add nothing.
SnapshotPart snapshot_question_cards(const std::filesystem::path& registry_dir);

// The notes of every run folder under the bookkeeping folder: a folder named by a period is a
// run folder; "books" is skipped; any other folder groups runs one level down (its subfolders
// named by a period). Of each run folder, run.md and the "*.md" files of its items folder.
SnapshotPart snapshot_bookkeeping(const std::filesystem::path& bookkeeping_dir);

struct SnapshotChanges {
  std::vector<std::filesystem::path> added_or_modified;  // new, or with another time
  std::vector<std::filesystem::path> removed;            // in `before` only
  bool empty() const { return added_or_modified.empty() && removed.empty(); }
};

// What changed from `before` to `after`, each list in path order.
SnapshotChanges compare_snapshots(const FileSnapshot& before, const FileSnapshot& after);

}  // namespace tavrin::workers
