#include "platform/layer_keeper.h"

#include <fcntl.h>
#include <linux/nsfs.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "platform/atomic_file.h"
#include "platform/child_reaper.h"
#include "platform/file_beneath.h"
#include "platform/fs_watch.h"
#include "platform/owned_fd.h"
#include "platform/sandbox_processes.h"
#include "platform/session_spawn.h"

extern char** environ;

namespace tavrin::platform {

namespace fs = std::filesystem;

namespace {

constexpr auto kStartLimit = std::chrono::seconds(20);
constexpr std::size_t kRecordLimit = 256;
// A user namespace a round's process lies in is at most a few below the service's own; deeper
// than any sandbox nests.
constexpr int kMostNamespaceDepth = 32;

std::optional<std::uint64_t> number_of(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string errno_text(int err) {
  return std::strerror(err);
}

// The start time of the process whose /proc folder `proc` is; none once it has ended (a zombie
// holds no namespace any more).
std::optional<std::uint64_t> start_time_of(int proc) {
  const FileRead read = read_file_beneath(proc, "stat", {.limit = 4096});
  if (read.fault != FileFault::none) return std::nullopt;
  return stat_start_ticks(read.bytes);
}

std::optional<std::uint64_t> namespace_of(int proc, const char* which) {
  struct stat st {};
  if (::fstatat(proc, which, &st, 0) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_ino);
}

// /proc/<pid> of `keeper`, while that very process runs; else none.
OwnedFd open_keeper_proc(const LayerKeeper& keeper) {
  if (keeper.pid <= 1) return {};
  OwnedFd proc(::open(fmt::format("/proc/{}", keeper.pid).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!proc) return {};
  if (start_time_of(proc.get()) != keeper.start || namespace_of(proc.get(), "ns/user") != keeper.user_ns ||
      namespace_of(proc.get(), "ns/mnt") != keeper.mount_ns)
    return {};
  return proc;
}

std::optional<LayerKeeper> keeper_of_proc(pid_t pid, int proc) {
  LayerKeeper keeper;
  keeper.pid = pid;
  const auto start = start_time_of(proc);
  const auto user = namespace_of(proc, "ns/user");
  const auto mount = namespace_of(proc, "ns/mnt");
  if (!start || !user || !mount) return std::nullopt;
  keeper.start = *start;
  keeper.user_ns = *user;
  keeper.mount_ns = *mount;
  return keeper;
}

std::optional<LayerKeeper> read_record(const fs::path& folder) {
  const OwnedFd dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) return std::nullopt;
  const FileRead read =
      read_file_beneath(dir.get(), std::string(kLayerKeeperRecord), {.limit = kRecordLimit, .text = true});
  if (read.fault != FileFault::none) return std::nullopt;
  std::uint64_t values[4] = {};
  std::string_view rest = read.bytes;
  for (std::uint64_t& value : values) {
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\n')) rest.remove_prefix(1);
    const auto end = rest.find_first_of(" \n");
    const auto number = number_of(rest.substr(0, end));
    if (!number) return std::nullopt;
    value = *number;
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
  if (values[0] == 0 || values[0] > 0x7fffffff) return std::nullopt;
  return LayerKeeper{static_cast<pid_t>(values[0]), values[1], values[2], values[3]};
}

int pidfd_of(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// Said to the service on the keeper's standard output: one line.
void say(std::string_view line) {
  (void)write_all(STDOUT_FILENO, fmt::format("{}\n", line));
}

bool write_proc_file(const char* path, const std::string& text) {
  OwnedFd fd(::open(path, O_WRONLY | O_CLOEXEC));
  return fd && write_all(fd.get(), text) == 0;
}

int run_keeper(int argc, char** argv) {
  if (argc != 2) {
    say("error: usage: --quobel-layer-keeper <folder> <bytes>");
    return 126;
  }
  const fs::path folder = argv[0];
  const auto bytes = number_of(argv[1]);
  if (!folder.is_absolute() || !bytes || *bytes < 4096) {
    say("error: no folder or size");
    return 126;
  }
  // The space lives while its folder does: once the folder is removed (the take-back done, or the
  // vault's data folder deleted with it) nothing can reach the space any more, so the keeper ends
  // and the space is freed. Watched on the folder above, where its name's removal is told at once;
  // the watch is made before the namespace, so it sees that folder as the service does.
  auto watch = FolderWatches::open();
  if (watch)
    if (auto added =
            (*watch)->add(folder.parent_path(), FolderWatches::deleted | FolderWatches::moved_out |
                                                    FolderWatches::self_deleted | FolderWatches::self_moved);
        !added)
      watch = fail(std::move(added.error()));
  if (!watch) {
    say(fmt::format("error: the layer's folder cannot be watched: {}", watch.error().to_string()));
    return 126;
  }
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  // A namespace of its own, in which this user is root and may mount; the machine's mounts are
  // seen as they come and go (slave), and nothing mounted here reaches them.
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
    say(fmt::format("error: the kernel gives this user no namespace of its own: {}", errno_text(errno)));
    return 126;
  }
  (void)write_proc_file("/proc/self/setgroups", "deny");
  if (!write_proc_file("/proc/self/uid_map", fmt::format("0 {} 1", uid)) ||
      !write_proc_file("/proc/self/gid_map", fmt::format("0 {} 1", gid))) {
    say(fmt::format("error: the namespace's user cannot be set: {}", errno_text(errno)));
    return 126;
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_SLAVE, nullptr) != 0) {
    say(fmt::format("error: the namespace's mounts cannot be made its own: {}", errno_text(errno)));
    return 126;
  }
  // An inode for each KiB: many small files cost the machine no more than the space they may fill.
  const std::string options = fmt::format("size={},nr_inodes={},mode=0700", *bytes, *bytes / 1024 + 64);
  if (::mount("quobel-layer", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    say(fmt::format("error: a tmpfs cannot be mounted in the namespace: {}", errno_text(errno)));
    return 126;
  }
  for (std::string_view inner : kLayerSpaceFolders)
    if (::mkdir((folder / inner).c_str(), 0700) != 0) {
      say(fmt::format("error: the layer's {} folder cannot be made: {}", inner, errno_text(errno)));
      return 126;
    }
  // Nothing of the service's is held: no folder it could not unmount, no stream it reads.
  (void)::chdir("/");
  say("ready");
  ::close(STDOUT_FILENO);
  const std::string name = folder.filename().string();
  for (;;) {
    const auto batch = (*watch)->wait(std::chrono::hours(1));
    // The folder above gone, moved or unmounted, or this folder's name removed or moved from it.
    if (!batch.ended.empty()) return 0;
    for (const auto& event : batch.events) {
      if ((event.changes & (FolderWatches::self_deleted | FolderWatches::self_moved)) != 0) return 0;
      if ((event.changes & (FolderWatches::deleted | FolderWatches::moved_out)) != 0 && event.name == name)
        return 0;
    }
  }
}

int run_join(int argc, char** argv) {
  if (argc < 6 || std::string_view(argv[4]) != "--") {
    std::fprintf(stderr,
                 "quobel layer launcher: usage: %s <pid> <start> <user ns> <mount ns> -- <program…>\n",
                 kLayerJoinArgument.data());
    return 126;
  }
  LayerKeeper keeper;
  const auto pid = number_of(argv[0]);
  const auto start = number_of(argv[1]);
  const auto user = number_of(argv[2]);
  const auto mount = number_of(argv[3]);
  if (pid && *pid <= 0x7fffffff) keeper.pid = static_cast<pid_t>(*pid);
  keeper.start = start.value_or(0);
  keeper.user_ns = user.value_or(0);
  keeper.mount_ns = mount.value_or(0);
  const OwnedFd proc = open_keeper_proc(keeper);
  if (!proc) {
    std::fprintf(stderr, "quobel layer launcher: the round's layer is gone (its keeper %s no longer runs)\n",
                 argv[0]);
    return 126;
  }
  const OwnedFd user_fd(::openat(proc.get(), "ns/user", O_RDONLY | O_CLOEXEC));
  const OwnedFd mount_fd(::openat(proc.get(), "ns/mnt", O_RDONLY | O_CLOEXEC));
  if (!user_fd || !mount_fd || ::setns(user_fd.get(), CLONE_NEWUSER) != 0 ||
      ::setns(mount_fd.get(), CLONE_NEWNS) != 0) {
    std::fprintf(stderr, "quobel layer launcher: the round's layer cannot be joined: %s\n",
                 std::strerror(errno));
    return 126;
  }
  std::vector<char*> args(argv + 5, argv + argc);
  args.push_back(nullptr);
  ::execv(args[0], args.data());
  std::fprintf(stderr, "quobel layer launcher: cannot run %s: %s\n", args[0], std::strerror(errno));
  return 127;
}

}  // namespace

Result<LayerKeeper> start_layer_keeper(const std::string& program, const fs::path& folder,
                                       std::uint64_t bytes) {
  const auto unavailable = [](std::string why) { return fail(ErrorKind::unavailable, std::move(why)); };
  if (program.empty()) return unavailable("this program cannot find its own file to keep a round's layer");
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return unavailable(fmt::format("no pipe: {}", errno_text(errno)));
  OwnedFd from_keeper(ends[0]);
  OwnedFd to_us(ends[1]);
  const OwnedFd null_device(::open("/dev/null", O_RDWR | O_CLOEXEC));
  auto started = spawn_in_own_session(
      {program, std::string(kLayerKeeperArgument), folder.string(), std::to_string(bytes)}, environ,
      to_us.get(), null_device.get(), null_device.get());
  if (!started)
    return unavailable(fmt::format("the layer's keeper cannot be started: {}", errno_text(started.error())));
  const pid_t pid = *started;
  to_us.reset();
  std::string said;
  const auto until = std::chrono::steady_clock::now() + kStartLimit;
  while (said.find('\n') == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd p{from_keeper.get(), POLLIN, 0};
    const int ready = left.count() > 0 ? ::poll(&p, 1, static_cast<int>(left.count())) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char chunk[512];
    const ssize_t n = ::read(from_keeper.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    said.append(chunk, static_cast<std::size_t>(n));
  }
  std::string line = said.substr(0, said.find('\n'));
  std::optional<LayerKeeper> keeper;
  if (line == "ready") {
    const OwnedFd proc(::open(fmt::format("/proc/{}", pid).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (proc) keeper = keeper_of_proc(pid, proc.get());
  }
  if (keeper) {
    const std::string record =
        fmt::format("{} {} {} {}\n", keeper->pid, keeper->start, keeper->user_ns, keeper->mount_ns);
    // Read and flushed as a folder: its record must be on the disk before the round relies on it.
    const OwnedFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const int err = dir ? write_file_atomically_at(dir.get(), kLayerKeeperRecord.data(), record,
                                                   {.mode = 0600, .exact_mode = true})
                        : errno;
    if (err != 0) {
      keeper.reset();
      line = fmt::format("error: the keeper's record cannot be written: {}", errno_text(err));
    }
  } else if (line == "ready") {
    line = "error: the keeper ended at once";
  }
  if (!keeper) ::kill(pid, SIGKILL);
  reap_when_done(pid);
  if (keeper) return *keeper;
  std::string why = line.starts_with("error: ") ? line.substr(7) : std::string("it did not say it was ready");
  return unavailable(fmt::format("a round's space of its own cannot be made: {}", why));
}

std::optional<LayerKeeper> layer_keeper_of(const fs::path& folder) {
  const auto keeper = read_record(folder);
  if (!keeper || !open_keeper_proc(*keeper)) return std::nullopt;
  return keeper;
}

std::optional<LayerKeeper> layer_keeper_record(const fs::path& folder) {
  return read_record(folder);
}

fs::path layer_keeper_view(const LayerKeeper& keeper, const fs::path& path) {
  return fs::path(fmt::format("/proc/{}/root", keeper.pid)) / path.relative_path();
}

void stop_layer_keeper(const fs::path& folder) {
  const auto keeper = read_record(folder);
  if (!keeper) return;
  // Killed through a descriptor of the process checked to be the keeper: never another that took
  // its pid meanwhile.
  const OwnedFd pidfd(pidfd_of(keeper->pid));
  if (!pidfd || !open_keeper_proc(*keeper)) return;
  if (::syscall(SYS_pidfd_send_signal, pidfd.get(), SIGKILL, nullptr, 0) != 0) return;
  // Its space goes with it: waited for, so the space is free when this returns.
  pollfd p{pidfd.get(), POLLIN, 0};
  while (::poll(&p, 1, 5000) < 0 && errno == EINTR) {
  }
}

std::vector<std::uint64_t> user_namespace_chain(pid_t pid) {
  std::vector<std::uint64_t> chain;
  struct stat own {};
  if (pid <= 0 || ::stat("/proc/self/ns/user", &own) != 0) return chain;
  OwnedFd at(::open(fmt::format("/proc/{}/ns/user", pid).c_str(), O_RDONLY | O_CLOEXEC));
  for (int depth = 0; at && depth < kMostNamespaceDepth; ++depth) {
    struct stat st {};
    if (::fstat(at.get(), &st) != 0 || st.st_ino == own.st_ino) break;
    chain.push_back(static_cast<std::uint64_t>(st.st_ino));
    // EPERM once the parent lies outside this process's own namespace.
    at = OwnedFd(::ioctl(at.get(), NS_GET_PARENT));
  }
  return chain;
}

std::vector<std::string> layer_join_argv(const std::string& program, const LayerKeeper& keeper,
                                         const std::vector<std::string>& command) {
  std::vector<std::string> argv = {program,
                                   std::string(kLayerJoinArgument),
                                   std::to_string(keeper.pid),
                                   std::to_string(keeper.start),
                                   std::to_string(keeper.user_ns),
                                   std::to_string(keeper.mount_ns),
                                   "--"};
  argv.insert(argv.end(), command.begin(), command.end());
  return argv;
}

std::optional<int> layer_keeper_main(int argc, char** argv) {
  if (argc > 1 && argv[1] == kLayerKeeperArgument) return run_keeper(argc - 2, argv + 2);
  if (argc > 1 && argv[1] == kLayerJoinArgument) return run_join(argc - 2, argv + 2);
  return std::nullopt;
}

}  // namespace tavrin::platform
