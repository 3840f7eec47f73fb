/*
 * Makes, reads and removes the private layer a round writes into. Paths are built from the layers
 * folder and the session name, and whatever lies in the round's space is reached through the
 * keeper's view, so the keeper must be running before places can be made there. A layer starts
 * with make_round_layer, is filled by make_round_space_places, and ends with remove_round_layer,
 * which also clears up when the making fails. The reading side walks the upper folder name by name
 * and answers as the overlay would, without mounting anything.
 */
#include "services/round_take/round_layer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "base/log.h"
#include "platform/agent_sandbox.h"
#include "platform/atomic_file.h"
#include "platform/file_beneath.h"
#include "platform/owned_fd.h"
#include "utils/files/remove_beneath.h"

namespace tavrin::services::round_take {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLog = "tavrin::services::round_take::layer";

}  // namespace

bool is_overlay_whiteout(const struct stat& st) {
  return S_ISCHR(st.st_mode) && st.st_rdev == makedev(0, 0);
}

bool is_overlay_opaque(int folder) {
  for (const char* name : {"user.overlay.opaque", "trusted.overlay.opaque"}) {
    char value[2] = {};
    // The value must be the single byte "y": a longer one does not fit in the two bytes given, or
    // returns a length other than 1, and so does not count. A name that is not set gives -1 and
    // the next one is tried.
    if (::fgetxattr(folder, name, value, sizeof value) == 1 && value[0] == 'y') return true;
  }
  return false;
}

// Holds one folder open at a time and goes down a name per turn, so at most one descriptor is to
// be closed on each way out. An empty `relative` never enters the loop and reads as the lower's.
LayerRead round_layer_read(const fs::path& upper, const fs::path& relative) {
  int dir = ::open(upper.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return LayerRead::lower;
  LayerRead read = LayerRead::lower;
  bool opaque_above = false;
  for (auto it = relative.begin(); it != relative.end(); ++it) {
    const std::string name = it->string();
    // These names would leave the folder being walked or stay in it, so the walk stops and answers
    // removed rather than handing the path on to the person's file.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
      read = LayerRead::removed;
      break;
    }
    const bool last = std::next(it) == relative.end();
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // Not in the upper: the lower's, unless an opaque folder above hides it.
      read = opaque_above ? LayerRead::removed : LayerRead::lower;
      break;
    }
    // On the way down only a folder will do, while the last name may also be a regular file. For
    // "a/b.md" with a plain file "a" in the upper, the walk ends at "a" as removed, since that
    // file hides the lower's folder "a".
    if (is_overlay_whiteout(st) || (!S_ISDIR(st.st_mode) && !(last && S_ISREG(st.st_mode)))) {
      read = LayerRead::removed;
      break;
    }
    if (last) {
      read = LayerRead::upper;
      break;
    }
    // The entry may have changed since it was looked at: a link or file now in its place makes
    // this open fail, which reads as removed. The parent is closed either way, so the failing
    // return has nothing left to close.
    const int next = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(dir);
    dir = next;
    if (dir < 0) return LayerRead::removed;
    // Once set it stays set for everything deeper. With "a" opaque and "a/b" in the upper without
    // "c.md", "a/b/c.md" reads as removed although "b" itself bears no mark.
    opaque_above = opaque_above || is_overlay_opaque(dir);
  }
  ::close(dir);
  return read;
}

RoundsSee as_round_sees(const fs::path& vault, const fs::path& path, const fs::path& upper) {
  if (vault.empty() || upper.empty()) return {};
  // Compared by text alone, with no link resolved: for the vault "/v", "/v/a/../b.md" becomes
  // "b.md", and "/w/x" becomes "../w/x", which the next line turns away by its first part.
  const fs::path relative = path.lexically_normal().lexically_relative(vault.lexically_normal());
  if (relative.empty() || relative == "." || *relative.begin() == "..") return {};
  if (const LayerRead read = round_layer_read(upper, relative); read != LayerRead::lower)
    return RoundsSee{read, upper, relative};
  return {};
}

fs::path round_layer_folder(const fs::path& folder, std::string_view session) {
  return folder / (std::string(session) + ".layer");
}

fs::path layer_upper(const fs::path& folder, std::string_view session) {
  const fs::path layer = round_layer_folder(folder, session);
  if (const auto keeper = platform::layer_keeper_of(layer))
    return platform::layer_keeper_view(*keeper, layer / "upper");
  return layer / "upper";
}

Result<MadeRoundLayer> make_round_layer(const fs::path& folder, std::string_view session,
                                        std::uint64_t bytes) {
  // The name becomes one part of a path: a slash would lead into another folder, a leading dot
  // covers "." and "..", and a NUL would cut the path short in the system calls.
  if (session.empty() || session.front() == '.' || session.find('/') != std::string_view::npos ||
      session.find('\0') != std::string_view::npos)
    return fail(ErrorKind::invalid_input, "no session name");
  const fs::path layer = round_layer_folder(folder, session);
  // mkdir both makes the folder and claims the name: of two calls for one session, only one
  // succeeds and the other gets busy, without touching the first one's layer.
  if (::mkdir(layer.c_str(), 0700) != 0)
    return fail(errno == EEXIST ? ErrorKind::busy : ErrorKind::io,
                fmt::format("the layer {} could not be made: {}", layer.string(),
                            std::error_code(errno, std::generic_category()).message()));
  auto keeper = platform::start_layer_keeper(platform::network_launcher_program(), layer, bytes);
  if (!keeper) {
    // Takes away the folder made just above; left there, it would make the next try for this
    // session fail as busy.
    remove_round_layer(folder, session);
    return fail(std::move(keeper.error()));
  }
  return MadeRoundLayer{layer / "upper", layer / "work", *keeper};
}

fs::path round_space_place(const fs::path& folder, std::string_view session, std::string_view place) {
  const fs::path layer = round_layer_folder(folder, session);
  const auto keeper = platform::layer_keeper_of(layer);
  // Unlike layer_upper there is no fall back to the path on the disk: callers must check for an
  // empty path, or they would write outside the round's space.
  if (!keeper) return {};
  const fs::path root = platform::layer_keeper_view(*keeper, layer);
  return place.empty() ? root : root / place;
}

fs::path round_start_objects(const fs::path& folder, std::string_view session) {
  return folder / (std::string(session) + ".start");
}

namespace {

// A template's file is one the app writes (a sign-in, a state file, settings): never near this.
constexpr std::size_t kTemplateFileLimit = std::size_t{256} << 20;

Result<void> copy_template(int space, const SpaceTemplate& place) {
  const auto refused = [&](int err, std::string_view what) {
    return fail(ErrorKind::unavailable,
                fmt::format("the round's space cannot hold {} ({}): {}", place.folder, what,
                            std::error_code(err, std::generic_category()).message()));
  };
  const platform::Opened made = platform::make_folders_beneath(space, place.folder);
  if (!made.fd) return refused(made.err, "its folder");
  // Opened as "." from the descriptor just made, so the files go into that very folder with no
  // path looked up again.
  const platform::OwnedFd into(::openat(made.fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!into) return refused(errno, "its folder");
  const platform::OwnedFd from(::open(place.from.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!from) return {};  // no template: the place starts empty
  for (const platform::FolderEntry& entry : platform::list_folder(from.get())) {
    if (entry.type != platform::EntryType::file) continue;
    const platform::FileRead read =
        platform::read_file_beneath(from.get(), entry.name, {.limit = kTemplateFileLimit});
    if (read.fault != platform::FileFault::none) continue;
    // Not synced, as the space lives in memory and ends with its keeper. A file already there is
    // kept as it is and is no error, so the call can be repeated over a space partly filled.
    if (const int err = platform::write_new_file_at(into.get(), entry.name.c_str(), read.bytes,
                                                    {.mode = 0600, .exact_mode = true, .sync = false});
        err != 0 && err != EEXIST)
      return refused(err, entry.name);
  }
  return {};
}

}  // namespace

Result<void> make_round_space_places(const fs::path& folder, std::string_view session,
                                     const std::vector<SpaceTemplate>& templates,
                                     const std::vector<std::string>& empty_folders) {
  const fs::path root = round_space_place(folder, session);
  const platform::OwnedFd space(root.empty() ? -1 : ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!space) return fail(ErrorKind::unavailable, "the round's space is gone");
  for (const SpaceTemplate& place : templates)
    if (auto copied = copy_template(space.get(), place); !copied) return copied;
  for (const std::string& name : empty_folders)
    if (const platform::Opened made = platform::make_folders_beneath(space.get(), name); !made.fd)
      return fail(ErrorKind::unavailable,
                  fmt::format("the round's space cannot hold {}: {}", name,
                              std::error_code(made.err, std::generic_category()).message()));
  return {};
}

std::optional<platform::LayerKeeper> round_layer_keeper(const fs::path& folder, std::string_view session,
                                                        bool recorded) {
  const fs::path layer = round_layer_folder(folder, session);
  return recorded ? platform::layer_keeper_record(layer) : platform::layer_keeper_of(layer);
}

std::optional<std::uint64_t> round_layer_full(const fs::path& folder, std::string_view session) {
  const auto keeper = round_layer_keeper(folder, session);
  if (!keeper) return std::nullopt;
  struct statvfs space {};
  if (::statvfs(platform::layer_keeper_view(*keeper, round_layer_folder(folder, session)).c_str(), &space) !=
          0 ||
      space.f_blocks == 0)
    return std::nullopt;
  const std::uint64_t size = static_cast<std::uint64_t>(space.f_blocks) * space.f_frsize;
  const std::uint64_t left = static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
  // The 128th counts for spaces above 8 MiB, the 64 KiB below that: 1 GiB is full with under 8 MiB
  // left, 4 MiB with under 64 KiB rather than 32 KiB. A file system that reports no inode total is
  // judged by its blocks alone.
  if (left < std::max<std::uint64_t>(size / 128, 64 * 1024) || (space.f_files > 0 && space.f_favail == 0))
    return size;
  return std::nullopt;
}

void remove_round_layer(const fs::path& folder, std::string_view session) {
  const fs::path layer = round_layer_folder(folder, session);
  // The keeper goes first, since its space lies over the folder that is removed next. A failed
  // removal is only logged, and the start objects are still tried after it.
  platform::stop_layer_keeper(layer);
  if (!utils::remove_beneath(folder, layer.filename(), utils::RemoveWhat::tree))
    TV_WARN(kLog, "the layer {} could not be removed whole", layer.string());
  const fs::path start = round_start_objects(folder, session);
  if (!utils::remove_beneath(folder, start.filename(), utils::RemoveWhat::tree))
    TV_WARN(kLog, "the objects {} could not be removed whole", start.string());
}

}  // namespace tavrin::services::round_take
