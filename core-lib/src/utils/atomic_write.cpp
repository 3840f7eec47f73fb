#include "utils/atomic_write.h"

#include "utils/file_io.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/core.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "utils/async/blocking_bridge.h"
#include "utils/io_error.h"
#include "utils/utf8.h"

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace tavrin::utils {
namespace {

std::chrono::milliseconds rename_pause(int failed_attempt) {
  return std::chrono::milliseconds(60 * failed_attempt);
}

Error replace_failure(const fs::path& path, Error cause) {
  return std::move(cause).context(fmt::format(
      "could not replace {} after {} attempts — on Windows this is usually another process "
      "holding the file open (antivirus, a search indexer, a sync agent); the original is "
      "unchanged",
      path.string(), detail::kRenameAttempts));
}

Result<void> create_parent_dir(const fs::path& path) {
  fs::path parent = path.parent_path();
  if (parent.empty()) return {};
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return fail(io_error(ec).context("Failed to create parent directory"));
  return {};
}

std::string unique_suffix() {
  static std::atomic<unsigned long> counter{0};
  unsigned long random = 0;
  if (getrandom(&random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random))
    random = static_cast<unsigned long>(std::chrono::steady_clock::now().time_since_epoch().count());
  return fmt::format("{:x}{:x}", static_cast<unsigned>(random), counter.fetch_add(1) & 0xffff);
}

Result<void> write_all_and_sync(int fd, std::string_view contents) {
  const char* p = contents.data();
  size_t left = contents.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(io_error(errno));
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // Flushed before the rename, so a crash never leaves an empty or partial file behind the
  // new name.
  if (::fsync(fd) != 0) return fail(io_error(errno));
  return {};
}

// Creates a new sibling exclusively and writes the contents; the sibling is removed again
// when the write fails, so failed writes leave nothing behind.
// With `exact_mode` the sibling gets `mode` whatever the umask.
Result<fs::path> write_temp_sibling(const fs::path& path, std::string_view contents, unsigned mode,
                                    bool exact_mode = false) {
  std::string name = path.filename().string();
  if (name.size() > 200) name.resize(200);  // keep the sibling's name within NAME_MAX
  for (int tries = 0;; ++tries) {
    fs::path tmp = path;
    tmp.replace_filename(fmt::format("{}.{}.tmp", name, unique_suffix()));
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
      if (errno == EEXIST && tries < 100) continue;
      return fail(io_error(errno).context("Failed to write to temporary file"));
    }
    Result<void> written;
    if (exact_mode && ::fchmod(fd, mode) != 0) written = fail(io_error(errno));
    if (written) written = write_all_and_sync(fd, contents);
    int close_errno = ::close(fd) == 0 ? 0 : errno;
    if (written && close_errno) written = fail(io_error(close_errno));
    if (!written) {
      ::unlink(tmp.c_str());
      return fail(std::move(written.error()).context("Failed to write to temporary file"));
    }
    return tmp;
  }
}

void remove_quietly(const fs::path& tmp) { ::unlink(tmp.c_str()); }

// True when the file holds exactly `contents` as valid UTF-8; any read failure is false.
bool holds_exactly(const fs::path& path, std::string_view contents) {
  // Never blocks on a FIFO standing in the file's place; one byte over the length is enough to
  // tell a longer file.
  auto current = file_io::read_text(path, contents.size() + 1);
  return current && *current == contents && is_valid_utf8(*current);
}

}  // namespace

namespace detail {

Result<void> rename_file(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(io_error(errno));
  return {};
}

Result<void> atomic_write_file_blocking_with(const fs::path& path, std::string_view contents,
                                             unsigned mode, const RenameFn& rename, bool exact_mode) {
  if (auto r = create_parent_dir(path); !r) return r;
  auto tmp = write_temp_sibling(path, contents, mode, exact_mode);
  if (!tmp) return fail(std::move(tmp.error()));
  Error last;
  for (int attempt = 1; attempt <= kRenameAttempts; ++attempt) {
    auto renamed = rename(*tmp, path);
    if (renamed) return {};
    last = std::move(renamed.error());
    if (attempt < kRenameAttempts) std::this_thread::sleep_for(rename_pause(attempt));
  }
  remove_quietly(*tmp);
  return fail(replace_failure(path, std::move(last)));
}

asio::awaitable<Result<void>> atomic_write_file_with(fs::path path, std::string contents,
                                                     RenameFn rename) {
  auto prepared = co_await spawn_blocking_and_wait([&]() -> Result<fs::path> {
    if (auto r = create_parent_dir(path); !r) return fail(std::move(r.error()));
    return write_temp_sibling(path, contents, 0666);
  });
  if (!prepared) co_return fail(std::move(prepared.error()));
  const fs::path tmp = std::move(*prepared);
  Error last;
  asio::steady_timer pause(co_await asio::this_coro::executor);
  for (int attempt = 1; attempt <= kRenameAttempts; ++attempt) {
    auto renamed = co_await spawn_blocking_and_wait([&] { return rename(tmp, path); });
    if (renamed) co_return Result<void>{};
    last = std::move(renamed.error());
    if (attempt < kRenameAttempts) {
      pause.expires_after(rename_pause(attempt));
      co_await pause.async_wait(asio::use_awaitable);
    }
  }
  co_await spawn_blocking_and_wait([&]() -> Result<void> {
    remove_quietly(tmp);
    return {};
  });
  co_return fail(replace_failure(path, std::move(last)));
}

}  // namespace detail

Result<void> atomic_write_file_blocking(const fs::path& path, std::string_view contents, unsigned mode) {
  return detail::atomic_write_file_blocking_with(path, contents, mode, detail::rename_file);
}

Result<void> atomic_rewrite_file_blocking(const fs::path& path, std::string_view contents) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return atomic_write_file_blocking(path, contents);
  // A link stays a link: its target is what gets replaced.
  std::error_code ec;
  const fs::path target = fs::is_symlink(path, ec) ? fs::canonical(path, ec) : path;
  if (ec) return fail(io_error(ec).context("Failed to write to temporary file"));
  return detail::atomic_write_file_blocking_with(target, contents, st.st_mode & 07777, detail::rename_file,
                                                 true);
}

Result<bool> write_if_changed_blocking(const fs::path& path, std::string_view contents) {
  if (holds_exactly(path, contents)) return true;
  if (auto r = atomic_write_file_blocking(path, contents); !r) return fail(std::move(r.error()));
  return false;
}

asio::awaitable<Result<void>> atomic_write_file(fs::path path, std::string contents) {
  return detail::atomic_write_file_with(std::move(path), std::move(contents), detail::rename_file);
}

asio::awaitable<Result<bool>> write_if_changed(fs::path path, std::string contents) {
  bool same = (co_await spawn_blocking_and_wait([&]() -> Result<bool> {
                 return holds_exactly(path, contents);
               })).value_or(false);
  if (same) co_return true;
  auto written = co_await atomic_write_file(std::move(path), std::move(contents));
  if (!written) co_return fail(std::move(written.error()));
  co_return false;
}

}  // namespace tavrin::utils
