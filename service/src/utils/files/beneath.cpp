#include "utils/files/beneath.h"

#include <fcntl.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <system_error>

#include "platform/file_beneath.h"
#include "utils/files/io_error.h"
#include "utils/files/path_inside.h"
#include "utils/nul_text.h"

namespace tavrin::utils {
namespace fs = std::filesystem;

namespace {

std::mutex guarded_mu;
// Each folder as given and as it resolves, so paths built either way are recognised.
// Replaced whole, never changed in place: a reader takes the current list under the lock and
// walks it after, so the note reads of many threads do not queue on the lock. None until set:
// a null pointer needs no initialiser to run, so reads made while other files' statics are
// built (before this one's would be) find no folders instead of an unbuilt list.
std::shared_ptr<const std::vector<fs::path>> guarded_list;
std::shared_ptr<const std::vector<fs::path>> guarded_file_list;

std::shared_ptr<const std::vector<fs::path>> current_guarded() {
  std::lock_guard lock(guarded_mu);
  return guarded_list;
}
std::shared_ptr<const std::vector<fs::path>> current_guarded_files() {
  std::lock_guard lock(guarded_mu);
  return guarded_file_list;
}

// Each path as given and as it resolves, so paths built either way are recognised.
std::vector<fs::path> with_resolved_forms(const std::vector<fs::path>& paths) {
  std::vector<fs::path> list;
  for (const auto& f : paths) {
    if (f.empty()) continue;
    list.push_back(f.lexically_normal());
    std::error_code ec;
    auto resolved = fs::weakly_canonical(f, ec);
    if (!ec && resolved != list.back()) list.push_back(resolved);
  }
  return list;
}

// ELOOP and EXDEV are what a link or a ".." that leaves gives; anything else is the system's own.
// errno is left as the opener left it, for the callers that tell a missing file by it.
Result<OwnedFd> opened_or_error(platform::Opened opened, const fs::path& shown) {
  if (opened.fd) return std::move(opened.fd);
  Error e = (opened.err == ELOOP || opened.err == EXDEV) ? leaves_error(shown) : io_error(opened.err);
  errno = opened.err;
  return fail(std::move(e));
}

Result<OwnedFd> open_root(const fs::path& root) {
  int fd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(io_error(errno));
  return OwnedFd(fd);
}

}  // namespace

Error leaves_error(const fs::path& shown) {
  return Error(ErrorKind::invalid_input, shown.string() + " " + std::string(kLeavesFolder));
}

bool leaves_folder(const Error& e) {
  return e.is(ErrorKind::invalid_input);
}

void set_guarded_folders(std::vector<fs::path> folders) {
  std::vector<fs::path> list = with_resolved_forms(folders);
  for (auto& f : list)
    if (!f.has_filename() && f.has_parent_path() && f != f.root_path()) f = f.parent_path();
  auto next = std::make_shared<const std::vector<fs::path>>(std::move(list));
  std::lock_guard lock(guarded_mu);
  guarded_list = std::move(next);
}

void set_guarded_files(std::vector<fs::path> files) {
  std::vector<fs::path> list;
  // A file's own name is what is guarded: the form resolved through a link standing there would
  // be the link's target, which is not the file.
  for (const auto& f : files) {
    if (f.empty() || !f.is_absolute() || !f.has_filename()) continue;
    list.push_back(f.lexically_normal());
    std::error_code ec;
    auto folder = fs::weakly_canonical(f.parent_path(), ec);
    if (!ec && folder / f.filename() != list.back()) list.push_back(folder / f.filename());
  }
  auto next = std::make_shared<const std::vector<fs::path>>(std::move(list));
  std::lock_guard lock(guarded_mu);
  guarded_file_list = std::move(next);
}

std::vector<fs::path> guarded_folders() {
  const auto list = current_guarded();
  return list ? *list : std::vector<fs::path>{};
}

std::optional<GuardedPath> guarded_split(const fs::path& path) {
  if (!path.is_absolute()) return std::nullopt;
  const fs::path normal = path.lexically_normal();
  if (const auto files = current_guarded_files())
    for (const auto& file : *files)
      if (normal == file) return GuardedPath{file.parent_path(), file.filename()};
  std::optional<GuardedPath> best;
  const auto list = current_guarded();
  if (!list) return best;
  for (const auto& folder : *list) {
    if (!path_inside(normal, folder)) continue;
    if (best && best->folder.native().size() >= folder.native().size()) continue;
    fs::path rel = normal.lexically_relative(folder);
    if (rel == ".") rel.clear();
    best = GuardedPath{folder, std::move(rel)};
  }
  return best;
}

Result<OwnedFd> open_beneath(const fs::path& root, const fs::path& relative, int flags, mode_t mode) {
  const fs::path shown = root / relative;
  if (auto whole = refuse_nul(shown.native()); !whole) return fail(std::move(whole.error()));
  auto dir = open_root(root);
  if (!dir) return fail(std::move(dir.error()));
  return opened_or_error(platform::open_beneath(dir->get(), relative, flags, mode), shown);
}

Result<OwnedFd> open_guarded(const fs::path& path, int flags, mode_t mode) {
  if (auto whole = refuse_nul(path.native()); !whole) {
    errno = EINVAL;
    return fail(std::move(whole.error()));
  }
  if (auto split = guarded_split(path); split && !split->relative.empty()) {
    auto opened = open_beneath(split->folder, split->relative, flags, mode);
    if (!opened && leaves_folder(opened.error())) errno = ELOOP;
    return opened;
  }
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  if (fd < 0) {
    const int err = errno;
    Error e = io_error(err);
    errno = err;
    return fail(std::move(e));
  }
  return OwnedFd(fd);
}

Result<OwnedFd> open_folder_guarded(const fs::path& dir, bool create) {
  if (auto whole = refuse_nul(dir.native()); !whole) return fail(std::move(whole.error()));
  auto split = guarded_split(dir);
  if (!split || split->relative.empty()) {
    if (create) {
      std::error_code ec;
      fs::create_directories(dir, ec);
      if (ec) return fail(io_error(ec));
    }
    return open_root(dir);
  }
  if (!create) return open_beneath(split->folder, split->relative, O_PATH | O_DIRECTORY);
  std::error_code ec;
  fs::create_directories(split->folder, ec);
  if (ec) return fail(io_error(ec));
  auto root = open_root(split->folder);
  if (!root) return fail(std::move(root.error()));
  return opened_or_error(platform::make_folders_beneath(root->get(), split->relative), dir);
}

namespace detail {
void force_componentwise_beneath(bool on) {
  platform::detail::force_componentwise_beneath(on);
}
}  // namespace detail

}  // namespace tavrin::utils
