/*
 * Turns inotify events into path reports, pushed from a thread or pulled by the caller.
 * FsWatch::start lays watches over the whole tree before it launches the thread; from then on
 * State::run reads events, handle resolves each descriptor to its folder, and watch_tree and
 * forget_tree keep the descriptor map in step with folders that come and go. FolderWatches has no
 * thread: add fills a similar map under a lock, and wait translates one read of the queue into a
 * batch.
 */
#include "platform/fs_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace tavrin::platform {

namespace fs = std::filesystem;

namespace {

// Creations, writes, metadata changes and both halves of a rename. Closing after a write is
// left out: the writes themselves were reported already.
constexpr uint32_t kMask = IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;

// The system's account of `error`, as the service writes I/O errors everywhere else.
std::string system_message(int error) {
  return std::system_category().message(error) + " (os error " + std::to_string(error) + ")";
}

}  // namespace

// No lock guards `folders`: start fills it before the thread exists, and afterwards that thread
// alone touches it. stop uses just `wake`, `thread` and `stopped`.
struct FsWatch::State {
  fs::path root;
  OnPath on_path;
  int inotify = -1;
  int wake = -1;                    // an eventfd that ends the thread's poll
  std::map<int, fs::path> folders;  // watch descriptor → folder
  std::thread thread;
  std::once_flag stopped;

  ~State() {
    if (inotify >= 0) ::close(inotify);
    if (wake >= 0) ::close(wake);
  }

  // inotify returns the same descriptor for a folder it watches already, so adding one again
  // overwrites its map entry instead of making a second. `error` may be null when the caller has
  // no use for the reason.
  bool watch_folder(const fs::path& folder, std::string* error) {
    int wd = inotify_add_watch(inotify, folder.c_str(), kMask);
    if (wd < 0) {
      if (error) *error = system_message(errno);
      return false;
    }
    folders[wd] = folder;
    return true;
  }

  // Watches `folder` and every folder below it; with `report`, hands out every file found, so
  // that files made before the watch was in place are not missed.
  void watch_tree(const fs::path& folder, bool report) {
    // The watch goes in before the listing: a file made between the two shows up in one or both,
    // so it may be reported twice but is not lost. A folder that has vanished by now is skipped.
    if (!watch_folder(folder, nullptr)) return;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
      std::error_code kind;
      // is_directory follows links, so a link to a folder is neither watched nor reported, while a
      // link to a file counts as a file.
      if (it->is_directory(kind) && !it->is_symlink(kind)) {
        // The iterator opens this folder on the next increment, so here too the watch precedes the
        // listing.
        watch_folder(it->path(), nullptr);
      } else if (report && !it->is_directory(kind)) {
        on_path(it->path());
      }
    }
  }

  // Drops the watches of `folder` and below: after a move their stored names are stale.
  void forget_tree(const fs::path& folder) {
    // The slash keeps siblings out: forgetting /r/a drops /r/a/x but leaves /r/ab alone.
    const std::string prefix = folder.native() + "/";
    for (auto it = folders.begin(); it != folders.end();) {
      if (it->second == folder || it->second.native().starts_with(prefix)) {
        // Removing a watch makes the kernel queue an IN_IGNORED for it; handle then erases a key
        // that is already gone, which does nothing.
        inotify_rm_watch(inotify, it->first);
        it = folders.erase(it);
      } else {
        ++it;
      }
    }
  }

  void handle(const inotify_event& ev) {
    if ((ev.mask & IN_IGNORED) != 0) {
      folders.erase(ev.wd);
      return;
    }
    auto folder = folders.find(ev.wd);
    // Events without a name concern the watched folder itself, which is not reported.
    if (folder == folders.end() || ev.len == 0) return;
    const fs::path path = folder->second / ev.name;
    if ((ev.mask & IN_ISDIR) != 0) {
      // A folder renamed from a to b inside the root passes through both branches: a's watches are
      // dropped, then b is watched afresh and its files are reported under their new paths.
      if ((ev.mask & (IN_CREATE | IN_MOVED_TO)) != 0) watch_tree(path, true);
      if ((ev.mask & IN_MOVED_FROM) != 0) forget_tree(path);
      return;
    }
    on_path(path);
  }

  void run() {
    alignas(inotify_event) char buf[16384];
    for (;;) {
      pollfd fds[2] = {{inotify, POLLIN, 0}, {wake, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Checked ahead of the inotify descriptor, so a stop wins over events still queued.
      if ((fds[1].revents & POLLIN) != 0) return;
      if ((fds[0].revents & POLLIN) == 0) continue;
      ssize_t n = ::read(inotify, buf, sizeof buf);
      if (n <= 0) continue;
      bool overflow = false;
      for (char* at = buf; at < buf + n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(at);
        // Events vary in size: a 16-byte header with `len` 16 moves `at` by 32. Stepping here lets
        // the `continue` below go on to the next event.
        at += sizeof(inotify_event) + ev->len;
        if ((ev->mask & IN_Q_OVERFLOW) != 0) {
          overflow = true;
          continue;
        }
        handle(*ev);
      }
      // Events were lost: every file may have changed, and new folders may have gone unseen.
      if (overflow) watch_tree(root, true);
    }
  }
};

Result<std::unique_ptr<FsWatch>> FsWatch::start(const fs::path& root, OnPath on_path) {
  auto state = std::make_unique<State>();
  state->root = root;
  state->on_path = std::move(on_path);
  state->inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (state->inotify < 0) return fail(system_message(errno));
  state->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state->wake < 0) return fail(system_message(errno));
  std::string error;
  // watch_tree ignores failures, so the root is tried on its own first to get an error to return.
  // The second add is harmless.
  if (!state->watch_folder(root, &error)) return fail(error + ": " + root.string());
  state->watch_tree(root, false);
  // The State stays at this address when its unique_ptr is moved, so the pointer holds until
  // ~FsWatch has joined the thread.
  State* raw = state.get();
  state->thread = std::thread([raw] { raw->run(); });
  return std::unique_ptr<FsWatch>(new FsWatch(std::move(state)));
}

FsWatch::FsWatch(std::unique_ptr<State> state) : state_(std::move(state)) {}

FsWatch::~FsWatch() {
  stop();
}

void FsWatch::stop() {
  std::call_once(state_->stopped, [this] {
    // An eventfd takes writes of eight bytes. run never reads the counter back, so `wake` stays
    // readable once set.
    const uint64_t one = 1;
    (void)!::write(state_->wake, &one, sizeof one);
    if (state_->thread.joinable()) state_->thread.join();
  });
}

namespace {

// Our change bits beside the system's.
constexpr std::pair<FolderWatches::Change, uint32_t> kChangeMasks[] = {
    {FolderWatches::created, IN_CREATE},
    {FolderWatches::written, IN_MODIFY},
    {FolderWatches::closed_written, IN_CLOSE_WRITE},
    {FolderWatches::attributes, IN_ATTRIB},
    {FolderWatches::moved_out, IN_MOVED_FROM},
    {FolderWatches::moved_in, IN_MOVED_TO},
    {FolderWatches::deleted, IN_DELETE},
    {FolderWatches::self_deleted, IN_DELETE_SELF},
    {FolderWatches::self_moved, IN_MOVE_SELF},
};

// Bits outside the table are dropped; created | deleted (1 | 64 = 65) becomes IN_CREATE |
// IN_DELETE.
uint32_t system_mask(uint32_t changes) {
  uint32_t mask = 0;
  for (const auto& [ours, system] : kChangeMasks)
    if ((changes & ours) != 0) mask |= system;
  return mask;
}

uint32_t our_changes(uint32_t mask) {
  uint32_t changes = 0;
  for (const auto& [ours, system] : kChangeMasks)
    if ((mask & system) != 0) changes |= ours;
  return changes;
}

ErrorKind watch_error_kind(int error) {
  switch (error) {
    case ENOSPC:
      return ErrorKind::unavailable;
    case ENOENT:
    case ENOTDIR:
      return ErrorKind::not_found;
    default:
      return ErrorKind::io;
  }
}

}  // namespace

Result<std::unique_ptr<FolderWatches>> FolderWatches::open() {
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return fail(ErrorKind::unavailable, system_message(errno));
  return std::unique_ptr<FolderWatches>(new FolderWatches(fd));
}

FolderWatches::FolderWatches(int fd) : fd_(fd) {}

FolderWatches::~FolderWatches() {
  ::close(fd_);
}

Result<void> FolderWatches::add(const fs::path& folder, std::uint32_t changes) {
  // Taken before the watch is made: its events can arrive at once, and wait must not look up the
  // descriptor until the map has it.
  std::lock_guard hold(lock_);
  const int wd = inotify_add_watch(fd_, folder.c_str(), system_mask(changes) | IN_ONLYDIR);
  if (wd < 0) return fail(watch_error_kind(errno), system_message(errno) + ": " + folder.string());
  folders_[wd] = folder;
  return {};
}

FolderWatches::Batch FolderWatches::wait(std::chrono::milliseconds limit) {
  Batch batch;
  pollfd ready{fd_, POLLIN, 0};
  // Polling and reading happen without the lock, so add is not held up by a long wait. A timeout
  // and an interrupted poll both give an empty batch.
  if (::poll(&ready, 1, static_cast<int>(limit.count())) <= 0) return batch;
  alignas(inotify_event) char buf[16384];
  const ssize_t n = ::read(fd_, buf, sizeof buf);
  if (n <= 0) return batch;
  std::lock_guard hold(lock_);
  for (char* at = buf; at < buf + n;) {
    const auto* ev = reinterpret_cast<const inotify_event*>(at);
    at += sizeof(inotify_event) + ev->len;
    // Tested before the lookup, since an overflow event belongs to no watch and its descriptor of
    // -1 would be discarded as unknown.
    if ((ev->mask & IN_Q_OVERFLOW) != 0) {
      batch.overflowed = true;
      continue;
    }
    auto folder = folders_.find(ev->wd);
    if (folder == folders_.end()) continue;
    // The kernel has already dropped this watch, so the entry goes too, after its path is copied
    // out.
    if ((ev->mask & IN_IGNORED) != 0) {
      batch.ended.push_back(folder->second);
      folders_.erase(folder);
      continue;
    }
    const uint32_t changes = our_changes(ev->mask);
    if (changes == 0) continue;
    // The name is padded with NULs to the event's length.
    batch.events.push_back({folder->second, ev->len > 0 ? std::string(ev->name) : std::string(), changes,
                            (ev->mask & IN_ISDIR) != 0});
  }
  return batch;
}

}  // namespace tavrin::platform
