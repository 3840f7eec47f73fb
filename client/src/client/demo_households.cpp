#include "client/demo_households.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <system_error>

#include "client/closed_folders.h"
#include "client/person_stamp.h"
#include "platform/host.h"

namespace tavrin::client {
namespace {

namespace fs = std::filesystem;
constexpr const char* kDemoRecordName = "demo-households";

std::string demo_vault_key(const fs::path& vault) {
  std::error_code ec;
  fs::path full = fs::weakly_canonical(fs::absolute(vault, ec), ec);
  if (ec) full = fs::absolute(vault, ec).lexically_normal();
  std::string key = full.lexically_normal().string();
  while (key.size() > 1 && key.ends_with('/')) key.pop_back();
  return key;
}

bool demo_record_holds(const std::string& text, const std::string& key) {
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (text.compare(at, end - at, key) == 0 && end - at == key.size()) return true;
    at = end + 1;
  }
  return false;
}

Error demo_os_error(std::string_view what, int err) {
  return Error(ErrorKind::io,
               std::string(what) + ": " + std::error_code(err, std::generic_category()).message());
}

}  // namespace

fs::path demo_households_file() {
  return person_stamp_key_path().parent_path() / kDemoRecordName;
}

fs::path demo_household_folder(const fs::path& home) {
  return home / "Quobel Demo";
}

bool is_demo_household(const fs::path& vault) {
  const std::string key = demo_vault_key(vault);
  if (auto text = read_private_file_text(demo_households_file()); text && demo_record_holds(*text, key))
    return true;
  const auto home = platform::home_dir();
  if (!home || key != demo_vault_key(demo_household_folder(*home))) return false;
  struct stat st {};
  if (::lstat((vault / ".quobel" / "demo-household").c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return record_demo_household(vault).has_value();
}

Result<void> record_demo_household(const fs::path& vault) {
  const std::string key = demo_vault_key(vault);
  if (key.find('\n') != std::string::npos)
    return fail(ErrorKind::invalid_input, "a vault path with a line break");
  auto folder = private_folder();
  if (!folder) return fail(std::move(folder.error()));
  const int dir = ::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return fail(demo_os_error("cannot open the private folder", errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{dir};
  while (::flock(dir, LOCK_EX) != 0)
    if (errno != EINTR) return fail(demo_os_error("cannot lock the private folder", errno));
  const fs::path file = demo_households_file();
  std::string text;
  if (auto old = read_private_file_text(file)) {
    if (demo_record_holds(*old, key)) return {};
    text = std::move(*old);
  } else if (::access(file.c_str(), F_OK) == 0 || errno != ENOENT) {
    return fail(ErrorKind::io, "the record of demo households is not a plain file");
  }
  if (!text.empty() && !text.ends_with('\n')) text += '\n';
  text += key + "\n";
  std::random_device random;
  const fs::path temporary = file.parent_path() / (".demo-households-" + std::to_string(random()) + ".tmp");
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(demo_os_error("cannot write the record of demo households", errno));
  const bool written = write_and_sync(fd, text);
  ::close(fd);
  if (!written || ::rename(temporary.c_str(), file.c_str()) != 0) {
    const int err = errno;
    ::unlink(temporary.c_str());
    return fail(demo_os_error("cannot write the record of demo households", err));
  }
  return {};
}

}  // namespace tavrin::client
