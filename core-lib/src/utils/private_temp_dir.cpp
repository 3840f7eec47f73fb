/*
 * Creates a uniquely named scratch folder under the base that private_temp_base picks and ties its
 * life to one handle: a move hands the folder on, and remove deletes it once.
 */
#include "utils/private_temp_dir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tavrin::utils {

std::filesystem::path private_temp_base() {
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    const char* value = std::getenv(name);
    std::error_code ec;
    if (value && *value && std::filesystem::is_directory(value, ec)) return value;
  }
  return "/tmp";
}

std::expected<PrivateTempDir, std::string> PrivateTempDir::create(std::string_view prefix) {
  // mkdtemp overwrites the six X characters in place, so the string must be writable and holds the
  // real name afterwards.
  std::string pattern = (private_temp_base() / (std::string(prefix) + "-XXXXXX")).string();
  // mkdtemp makes the folder with mode 0700.
  if (!::mkdtemp(pattern.data())) return std::unexpected(std::string(std::strerror(errno)));
  return PrivateTempDir(std::filesystem::path(pattern));
}

PrivateTempDir& PrivateTempDir::operator=(PrivateTempDir&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::move(other.path_);
    // A moved-from path has an unspecified value; clearing it keeps the old handle from deleting
    // the folder.
    other.path_.clear();
  }
  return *this;
}

void PrivateTempDir::remove() {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
  path_.clear();
}

}  // namespace tavrin::utils
