/*
 * Finds executables by plain name and judges the place a path leads to. The plain lookups want a
 * regular file that this process may execute, beside the program or in a colon-separated list of
 * folders. The stricter lookup walks its own folder list instead of PATH and passes each hit to a
 * place check, which resolves links and looks at the owner and mode of every step.
 * QUOBEL_PROGRAM_DIRS is read afresh on each use; it replaces that folder list and adds to the
 * accepted places.
 */
#include "platform/program_lookup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "platform/host.h"

namespace tavrin::platform {

std::optional<std::filesystem::path> program_name_candidates(const std::filesystem::path& folder,
                                                             std::string_view name) {
  std::filesystem::path candidate = folder / std::string(name);
  std::error_code ec;
  // symlink_status does not follow a link at the last part, so a link with the program's name is
  // refused here, while find_program_in_search_list follows it.
  auto status = std::filesystem::symlink_status(candidate, ec);
  if (ec || status.type() != std::filesystem::file_type::regular) return std::nullopt;
  if (::access(candidate.c_str(), X_OK) != 0) return std::nullopt;
  return candidate;
}

std::optional<std::filesystem::path> find_program_beside_exe(std::string_view name) {
  std::error_code ec;
  auto exe = current_executable_path(ec);
  if (ec || !exe.has_parent_path()) return std::nullopt;
  return program_name_candidates(exe.parent_path(), name);
}

std::optional<std::filesystem::path> find_program_on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  return find_program_in_search_list(path, name);
}

std::optional<std::filesystem::path> find_program_in_search_list(std::string_view search_list,
                                                                 std::string_view name) {
  // A slash would let the name lead out of the listed folders, as "../sbin/x" does.
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  std::stringstream folders{std::string(search_list)};
  for (std::string folder; std::getline(folders, folder, ':');) {
    // Empty and relative entries would depend on the current folder, so "/usr/bin::bin" searches
    // /usr/bin alone.
    if (folder.empty() || folder.front() != '/') continue;
    std::filesystem::path candidate = std::filesystem::path(folder) / std::string(name);
    std::error_code ec;
    // ec needs no look of its own: a missing or unreadable entry comes back as a type other than
    // regular.
    if (std::filesystem::status(candidate, ec).type() != std::filesystem::file_type::regular) continue;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

namespace {

namespace fs = std::filesystem;

// QUOBEL_PROGRAM_DIRS's absolute folders that exist, link-free.
std::vector<fs::path> test_program_folders() {
  std::vector<fs::path> out;
  const char* list = std::getenv("QUOBEL_PROGRAM_DIRS");
  if (list == nullptr) return out;
  std::stringstream folders{std::string(list)};
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (folder.empty() || folder.front() != '/') continue;
    std::error_code ec;
    // canonical fails for a folder that does not exist and resolves links, so that within() can
    // compare the result with other resolved paths.
    fs::path real = fs::canonical(folder, ec);
    if (!ec && fs::is_directory(real, ec)) out.push_back(std::move(real));
  }
  return out;
}

// Compares whole parts, not characters: /usr holds /usr/bin/env but not /usrlocal/env. A folder
// also holds itself. Links are not resolved here, so callers pass resolved paths.
bool within(const fs::path& folder, const fs::path& path) {
  auto f = folder.begin();
  auto p = path.begin();
  for (; f != folder.end(); ++f, ++p)
    if (p == path.end() || *f != *p) return false;
  return true;
}

// Owned by root and writable by no one else, checked on the entry itself (no link followed).
bool root_alone_writes(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  // Mode 0755 owned by root passes; 0775 fails because the group may write.
  return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

std::vector<fs::path> trusted_program_folders() {
  // The variable's presence decides: if it names no usable folder the list is empty, and the fixed
  // folders are not used instead.
  if (std::getenv("QUOBEL_PROGRAM_DIRS") != nullptr) return test_program_folders();
  std::vector<fs::path> out;
  // The order matters, as find_trusted_program returns the first hit that passes: /usr/local/bin
  // wins over /usr/bin.
  for (const char* folder : {"/usr/local/bin", "/usr/bin", "/bin", "/usr/local/sbin", "/usr/sbin", "/sbin"})
    out.emplace_back(folder);
  return out;
}

std::vector<fs::path> trusted_program_trees() {
  std::vector<fs::path> out;
  for (const char* tree : {"/usr", "/etc", "/opt", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"}) {
    std::error_code ec;
    const auto status = fs::symlink_status(tree, ec);
    // Where /bin or /lib is a link into /usr it is left out; resolved paths then begin with /usr
    // and match that tree.
    if (!ec && status.type() == fs::file_type::directory) out.emplace_back(tree);
  }
  for (fs::path& folder : test_program_folders()) out.push_back(std::move(folder));
  std::error_code ec;
  const fs::path exe = current_executable_path(ec);
  if (!ec && exe.has_parent_path()) {
    fs::path own = fs::canonical(exe.parent_path(), ec);
    // The root folder is left out, since within() would find every absolute path inside it.
    if (!ec && own != "/") out.push_back(std::move(own));
  }
  return out;
}

bool is_trusted_program_place(const fs::path& path) {
  std::error_code ec;
  const fs::path real = fs::canonical(path, ec);
  if (ec || !real.is_absolute()) return false;
  // A stand-in counts where the test put it, links and all.
  const fs::path folder_of = fs::canonical(path.parent_path(), ec);
  // Either the resolved file or the resolved folder it was named in may match. If that folder
  // could not be resolved, ec is still set and the file alone counts.
  for (const fs::path& folder : test_program_folders())
    if (within(folder, real) || (!ec && within(folder, folder_of))) return true;
  bool in_tree = false;
  for (const fs::path& tree : trusted_program_trees()) in_tree = in_tree || within(tree, real);
  if (!in_tree) return false;
  fs::path step;
  // Goes down from the root: for /usr/bin/env it checks /, /usr, /usr/bin and the file, since
  // whoever can write a folder can replace what lies below it.
  for (const fs::path& part : real) {
    step /= part;
    if (!root_alone_writes(step)) return false;
  }
  return true;
}

std::optional<fs::path> find_trusted_program(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos)
    return std::nullopt;
  for (const fs::path& folder : trusted_program_folders()) {
    const fs::path candidate = folder / std::string(name);
    std::error_code ec;
    if (fs::status(candidate, ec).type() != fs::file_type::regular) continue;
    if (::access(candidate.c_str(), X_OK) != 0) continue;
    // A hit refused here does not end the search, as a later folder may hold one that passes. The
    // path is returned as found, with its links unresolved.
    if (is_trusted_program_place(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace tavrin::platform
