/*
 * Makes a uniquely named folder and ties its life to a handle that deletes the tree when destroyed
 * or assigned over. An empty path means the handle owns nothing, and moving, releasing and
 * removing all leave that state behind, so one folder is not removed by two handles. Both ways of
 * making one share the same helper and differ only in how they report errno.
 */
#include "platform/scratch_dir.h"

#include <fcntl.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>

#include "platform/file_beneath.h"
#include "platform/owned_fd.h"

namespace tavrin::platform {
namespace {

// mkdtemp makes the folder with mode 0700; errno tells why not.
std::optional<std::filesystem::path> make_folder(std::string_view prefix, const std::filesystem::path& base) {
  // mkdtemp writes the chosen name over the six X's in place, so the pattern must be a writable
  // string and is the result afterwards.
  std::string pattern = (base / (std::string(prefix) + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) return std::nullopt;
  return std::filesystem::path(pattern);
}

}  // namespace

std::filesystem::path private_temp_base() {
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    const char* value = std::getenv(name);
    std::error_code ec;
    // An unset, empty or unusable value falls through to the next name; the error code keeps the
    // check from throwing.
    if (value && *value && std::filesystem::is_directory(value, ec)) return value;
  }
  return "/tmp";
}

Result<ScratchDir> ScratchDir::create(std::string_view prefix, const std::filesystem::path& base) {
  auto made = make_folder(prefix, base);
  if (!made) return fail(ErrorKind::io, std::strerror(errno));
  return ScratchDir(std::move(*made));
}

ScratchDir::ScratchDir(std::string_view prefix, const std::filesystem::path& base) {
  auto made = make_folder(prefix, base);
  if (!made)
    throw std::system_error(errno, std::generic_category(),
                            "cannot make a scratch folder in " + base.string());
  path_ = std::move(*made);
}

ScratchDir& ScratchDir::operator=(ScratchDir&& other) noexcept {
  if (this != &other) {
    // The folder held so far goes first, while its path is still known.
    remove();
    path_ = std::move(other.path_);
    // A moved-from path has no promised value; left uncleared, the other handle's destructor could
    // delete the folder just taken over.
    other.path_.clear();
  }
  return *this;
}

std::filesystem::path ScratchDir::release() {
  std::filesystem::path out = std::move(path_);
  path_.clear();
  return out;
}

void ScratchDir::remove() {
  if (path_.empty()) return;
  // What a sandbox or a helper program left in it goes as every such tree goes, through no link
  // and folders it closed to its owner included.
  const std::filesystem::path parent_path = path_.has_parent_path() ? path_.parent_path() : ".";
  const OwnedFd parent(::open(parent_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  // The result is dropped because destructors end here; the handle forgets the folder even if some
  // of it stays.
  if (parent) (void)remove_tree_at(parent.get(), path_.filename().string());
  path_.clear();
}

}  // namespace tavrin::platform
