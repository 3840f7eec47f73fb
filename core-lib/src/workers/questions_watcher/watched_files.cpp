/*
 * Takes snapshots of note files as a map from path to modification time, and compares two of them
 * to find what changed. One function walks the question cards, another the bookkeeping runs, and
 * both share the listing helpers. No file is opened: a change is seen by its time alone.
 */
#include "workers/questions_watcher/watched_files.h"

#include <sys/stat.h>

#include <system_error>

#include "decisions/money_round/set_note.h"

namespace tavrin::workers {

namespace fs = std::filesystem;

namespace {

// Adds every "*.md" entry of `dir` that is not a folder; false when `dir` cannot be listed.
bool add_md_files(const fs::path& dir, FileSnapshot& out) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& p = it->path();
    if (p.extension() != ".md") continue;
    std::error_code type_ec;
    // Has its own error code, so an entry whose type cannot be read does not end the listing. A
    // dangling link named "x.md" is no folder and is kept, with time 0.
    if (it->is_directory(type_ec)) continue;
    out.emplace(p, file_mtime_ns(p));
  }
  return true;
}

// The sub-folders of `dir` (links to folders included); none when it cannot be listed.
std::optional<std::vector<fs::path>> folders_in(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::nullopt;
  std::vector<fs::path> out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code type_ec;
    if (it->is_directory(type_ec)) out.push_back(it->path());
  }
  return out;
}

// A run contributes its run.md, if that is a file, and the notes in its items folder. A run
// without an items folder just adds nothing more.
void add_run_folder(const fs::path& run, FileSnapshot& out) {
  const fs::path note = run / "run.md";
  struct stat st{};
  if (::stat(note.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
    out.emplace(note, std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec);
  add_md_files(run / "items", out);
}

}  // namespace

// Nanoseconds since the epoch, or 0 when the file cannot be examined: 1 second and 5 nanoseconds
// give 1,000,000,005.
std::int64_t file_mtime_ns(const fs::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
}

SnapshotPart snapshot_question_cards(const fs::path& registry_dir) {
  SnapshotPart part;
  const auto identities = folders_in(registry_dir);
  if (!identities) return part;
  // Set once the top folder was read, which lets a caller tell an empty folder from one that could
  // not be listed.
  part.listed = true;
  for (const auto& identity : *identities) {
    const std::string name = identity.filename().string();
    if (name.starts_with('.') || name == "_unmapped") continue;
    add_md_files(identity / "questions", part.files);
  }
  return part;
}

SnapshotPart snapshot_bookkeeping(const fs::path& bookkeeping_dir) {
  SnapshotPart part;
  const auto top = folders_in(bookkeeping_dir);
  if (!top) return part;
  part.listed = true;
  for (const auto& folder : *top) {
    const std::string name = folder.filename().string();
    if (name == "books") continue;
    // Runs are found at two depths: in a period folder directly below the top, or in a period
    // folder one level further down.
    if (decisions::looks_like_period(name)) {
      add_run_folder(folder, part.files);
      continue;
    }
    if (const auto runs = folders_in(folder))
      for (const auto& run : *runs)
        if (decisions::looks_like_period(run.filename().string())) add_run_folder(run, part.files);
  }
  return part;
}

SnapshotChanges compare_snapshots(const FileSnapshot& before, const FileSnapshot& after) {
  SnapshotChanges changes;
  for (const auto& [path, time] : after) {
    const auto it = before.find(path);
    // Any difference counts, not just a later time, so a file put back with an older date is
    // reported too. A renamed file appears as one added and one removed.
    if (it == before.end() || it->second != time) changes.added_or_modified.push_back(path);
  }
  for (const auto& [path, time] : before)
    if (!after.contains(path)) changes.removed.push_back(path);
  return changes;
}

// Compares piece by piece, so "/a/bc" is not inside "/a/b", while "/a/b" counts as inside itself.
// The test is on the text alone: links and ".." are not resolved, and an empty `dir` holds every
// path.
bool path_inside(const fs::path& path, const fs::path& dir) {
  auto p = path.begin();
  for (auto d = dir.begin(); d != dir.end(); ++d, ++p) {
    // "/a/b/" ends in an empty piece. This has to come before the check for the end of `path`, or
    // "/a/b" would not match it.
    if (d->empty() && std::next(d) == dir.end()) return true;  // a trailing separator
    if (p == path.end() || *p != *d) return false;
  }
  return true;
}

}  // namespace tavrin::workers
