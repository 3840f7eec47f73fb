#include "workers/questions_watcher/watched_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "decisions/money_round/set_note.h"

namespace tavrin::workers {

namespace fs = std::filesystem;

namespace {

// An open folder; its entries are stat'ed relative to it, which saves resolving the whole path
// again for each of thousands of files.
class Folder {
 public:
  // `name` relative to `parent`'s folder (AT_FDCWD: the working folder, or an absolute path).
  Folder(int parent, const char* name) {
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    dir_ = ::fdopendir(fd);
    if (!dir_) ::close(fd);
  }
  ~Folder() {
    if (dir_) ::closedir(dir_);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  bool open() const { return dir_ != nullptr; }
  int fd() const { return ::dirfd(dir_); }
  // The next entry's name, "." and ".." passed over; none at the end.
  const char* next() {
    while (dirent* e = ::readdir(dir_)) {
      const std::string_view n = e->d_name;
      if (n != "." && n != "..") return e->d_name;
    }
    return nullptr;
  }

 private:
  DIR* dir_ = nullptr;
};

std::int64_t mtime_ns(const struct stat& st) {
  return std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
}

std::string joined(const std::string& dir, std::string_view name) {
  std::string out;
  out.reserve(dir.size() + 1 + name.size());
  out.append(dir);
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

// Adds every "*.md" entry of the open folder at `dir` that is not a folder.
void add_md_files(Folder& folder, const std::string& dir, FileSnapshot& out) {
  while (const char* name = folder.next()) {
    const std::string_view n = name;
    if (n.size() <= 3 || !n.ends_with(".md")) continue;  // ".md" alone has no extension
    struct stat st {};
    std::int64_t time = 0;
    if (::fstatat(folder.fd(), name, &st, 0) == 0) {
      if (S_ISDIR(st.st_mode)) continue;
      time = mtime_ns(st);
    }
    out.emplace(joined(dir, n), time);
  }
}

void add_run_folder(int parent, const char* name, const std::string& dir, FileSnapshot& out) {
  Folder run(parent, name);
  if (!run.open()) return;
  struct stat st {};
  if (::fstatat(run.fd(), "run.md", &st, 0) == 0 && !S_ISDIR(st.st_mode))
    out.emplace(joined(dir, "run.md"), mtime_ns(st));
  Folder items(run.fd(), "items");
  if (items.open()) add_md_files(items, joined(dir, "items"), out);
}

}  // namespace

std::int64_t file_mtime_ns(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return mtime_ns(st);
}

SnapshotPart snapshot_question_cards(const fs::path& registry_dir) {
  SnapshotPart part;
  Folder registry(AT_FDCWD, registry_dir.c_str());
  if (!registry.open()) return part;
  part.listed = true;
  const std::string root = registry_dir.native();
  while (const char* name = registry.next()) {
    const std::string_view n = name;
    if (n.starts_with('.') || n == "_unmapped") continue;
    Folder identity(registry.fd(), name);  // not a folder: does not open
    if (!identity.open()) continue;
    Folder questions(identity.fd(), "questions");
    if (questions.open()) add_md_files(questions, joined(joined(root, n), "questions"), part.files);
  }
  return part;
}

SnapshotPart snapshot_bookkeeping(const fs::path& bookkeeping_dir) {
  SnapshotPart part;
  Folder books(AT_FDCWD, bookkeeping_dir.c_str());
  if (!books.open()) return part;
  part.listed = true;
  const std::string root = bookkeeping_dir.native();
  while (const char* name = books.next()) {
    const std::string_view n = name;
    if (n == "books") continue;
    if (decisions::looks_like_period(n)) {
      add_run_folder(books.fd(), name, joined(root, n), part.files);
      continue;
    }
    // A named set of books keeps its runs one level down.
    Folder group(books.fd(), name);
    if (!group.open()) continue;
    const std::string group_dir = joined(root, n);
    while (const char* run = group.next())
      if (decisions::looks_like_period(run))
        add_run_folder(group.fd(), run, joined(group_dir, run), part.files);
  }
  return part;
}

SnapshotChanges compare_snapshots(const FileSnapshot& before, const FileSnapshot& after) {
  SnapshotChanges changes;
  for (const auto& [path, time] : after) {
    const auto it = before.find(path);
    if (it == before.end() || it->second != time) changes.added_or_modified.emplace_back(path);
  }
  for (const auto& [path, time] : before)
    if (!after.contains(path)) changes.removed.emplace_back(path);
  std::sort(changes.added_or_modified.begin(), changes.added_or_modified.end());
  std::sort(changes.removed.begin(), changes.removed.end());
  return changes;
}

}  // namespace tavrin::workers
