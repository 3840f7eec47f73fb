#include "utils/files/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/core.h>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/atomic_file.h"
#include "text/char_class.h"
#include "text/utf8.h"
#include "utils/async/blocking_bridge.h"
#include "utils/files/beneath.h"
#include "utils/files/file_io.h"
#include "utils/files/io_error.h"
#include "utils/nul_text.h"

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace tavrin::utils {
namespace {

std::chrono::milliseconds rename_pause(int failed_attempt) {
  return std::chrono::milliseconds(60 * failed_attempt);
}

Error replace_failure(const fs::path& path, Error cause) {
  return std::move(cause).context(
      fmt::format("could not replace {} after {} attempts; the original is unchanged", path.string(),
                  detail::kRenameAttempts));
}

// A rename that fails for a reason no pause changes (the name itself, a read-only or other file
// system, a link loop) is not tried again: it fails at once, saying why.
std::optional<Error> lasting_rename_failure(const fs::path& path, const Error& cause) {
  for (int code : {ENAMETOOLONG, ENOTDIR, ELOOP, EROFS, EXDEV}) {
    if (cause != io_error(code)) continue;
    Error out = cause;
    if (code == ENAMETOOLONG)
      return std::move(out)
          .set_kind(ErrorKind::invalid_input)
          .context(fmt::format(
              "could not write {}: its name, {} bytes long, is longer than the file system allows",
              path.string(), path.filename().native().size()));
    return std::move(out).context(
        fmt::format("could not replace {}; the original is unchanged", path.string()));
  }
  return std::nullopt;
}

// The target's folder, made when missing; inside a guarded folder it is reached without
// passing through a link, and every later step works relative to it.
Result<OwnedFd> open_target_folder(const fs::path& path) {
  fs::path parent = path.parent_path();
  if (parent.empty()) parent = ".";
  auto dir = open_folder_guarded(parent, true);
  if (!dir && leaves_folder(dir.error())) return fail(std::move(dir.error()));
  if (!dir) return fail(std::move(dir.error()).context("Failed to create parent directory"));
  return dir;
}

struct TempSibling {
  OwnedFd dir;
  std::string name;    // the temporary file's name in `dir`
  std::string target;  // the target's name in `dir`
};

// Creates a new sibling exclusively and writes the contents; the sibling is removed again
// when the write fails, so failed writes leave nothing behind.
// With `exact_mode` the sibling gets `mode` whatever the umask.
Result<TempSibling> write_temp_sibling(const fs::path& path, std::string_view contents, unsigned mode,
                                       bool exact_mode = false, bool sync = true) {
  auto dir = open_target_folder(path);
  if (!dir) return fail(std::move(dir.error()));
  const std::string target = path.filename().string();
  // Renaming over a link in a guarded folder would not write through it, but would still
  // silently replace what the link stood for: refused like every other link there.
  if (struct stat st{}; guarded_split(path) &&
                        ::fstatat(dir->get(), target.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                        S_ISLNK(st.st_mode))
    return fail(Error(ErrorKind::invalid_input, path.string() + " " + std::string(kLeavesFolder)));
  for (int tries = 0;; ++tries) {
    std::string tmp = temporary_name_for(target);
    const int err = platform::write_new_file_at(dir->get(), tmp.c_str(), contents,
                                                {.mode = mode, .exact_mode = exact_mode, .sync = sync});
    if (err == EEXIST && tries < 100) continue;
    if (err != 0) return fail(io_error(err).context("Failed to write to temporary file"));
    return TempSibling{std::move(*dir), std::move(tmp), target};
  }
}

void remove_quietly(const TempSibling& tmp) {
  ::unlinkat(tmp.dir.get(), tmp.name.c_str(), 0);
}

// Renames the sibling over its target, retried as the header says; the sibling goes when the
// last try fails.
std::mutex before_rename_mu;
std::function<void(const fs::path&)> before_rename;

Result<void> rename_into_place(const fs::path& path, const TempSibling& tmp, const detail::RenameFn& rename) {
  {
    std::lock_guard lock(before_rename_mu);
    if (before_rename) before_rename(path);
  }
  Error last;
  for (int attempt = 1; attempt <= detail::kRenameAttempts; ++attempt) {
    auto renamed = rename(tmp.dir.get(), tmp.name, tmp.target);
    if (renamed) return {};
    if (auto lasting = lasting_rename_failure(path, renamed.error())) {
      remove_quietly(tmp);
      return fail(std::move(*lasting));
    }
    last = std::move(renamed.error());
    if (attempt < detail::kRenameAttempts) std::this_thread::sleep_for(rename_pause(attempt));
  }
  remove_quietly(tmp);
  return fail(replace_failure(path, std::move(last)));
}

// Where a rewrite writes and with which permission bits: an existing file keeps its own bits
// (outside guarded folders a link's target is what gets replaced); a missing one is written new.
struct RewriteTarget {
  fs::path path;
  unsigned mode = 0666;
  bool exact_mode = false;
};
Result<RewriteTarget> rewrite_target(const fs::path& path) {
  if (auto whole = refuse_nul(path.native()); !whole) return fail(std::move(whole.error()));
  struct stat st {};
  if (guarded_split(path)) {
    // In a guarded folder a link is never followed: the file itself is opened beneath it.
    auto existing = open_guarded(path, O_PATH);
    if (!existing) {
      if (!file_io::entry_exists(path)) return RewriteTarget{path};
      return fail(std::move(existing.error()));
    }
    if (::fstat(existing->get(), &st) != 0) return fail(io_error(errno));
    return RewriteTarget{path, st.st_mode & 07777, true};
  }
  if (::stat(path.c_str(), &st) != 0) return RewriteTarget{path};
  // A link stays a link: its target is what gets replaced.
  std::error_code ec;
  const fs::path target = fs::is_symlink(path, ec) ? fs::canonical(path, ec) : path;
  if (ec) return fail(io_error(ec).context("Failed to write to temporary file"));
  return RewriteTarget{target, st.st_mode & 07777, true};
}

// True when the file holds exactly `contents` as valid UTF-8; any read failure is false.
bool holds_exactly(const fs::path& path, std::string_view contents) {
  // Never blocks on a FIFO standing in the file's place; one byte over the length is enough to
  // tell a longer file.
  auto current = file_io::read_text(path, contents.size() + 1);
  return current && *current == contents && text::is_valid_utf8(*current);
}

}  // namespace

namespace {

bool is_hex_run(std::string_view s) {
  return !s.empty() && s.size() <= 24 && text::is_lower_hex(s);
}

bool is_digit_run(std::string_view s) {
  return !s.empty() && s.size() <= 20 &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "<pid>-<n>", as the older writers numbered their temporaries.
bool is_pid_and_count(std::string_view s) {
  const auto dash = s.find('-');
  return dash != std::string_view::npos && is_digit_run(s.substr(0, dash)) &&
         is_digit_run(s.substr(dash + 1));
}

}  // namespace

bool is_left_over_temporary(std::string_view name) {
  if (is_temporary_name(name) || (name.size() > 10 && name.ends_with(".tmp-write"))) return true;
  // "<note>.XXXXXX.requeue-tmp" (mkstemps' six letters and digits).
  if (constexpr std::string_view requeue = ".requeue-tmp"; name.ends_with(requeue)) {
    const std::string_view head = name.substr(0, name.size() - requeue.size());
    const auto dot = head.rfind('.');
    return dot != std::string_view::npos && dot > 0 && head.size() - dot - 1 == 6;
  }
  // "<name>.review-tmp-<pid>-<n>".
  if (const auto at = name.rfind(".review-tmp-"); at != std::string_view::npos && at > 0)
    return is_pid_and_count(name.substr(at + 12));
  if (!name.ends_with(".tmp")) return false;
  name.remove_suffix(4);
  if (name.size() > 3 && name.ends_with(".md")) return true;
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  // "<stem>.<ext>.<pid>-<n>.tmp".
  if (is_pid_and_count(name.substr(dot + 1))) return name.substr(0, dot).find('.') != std::string_view::npos;
  return is_hex_run(name.substr(dot + 1)) && name.substr(0, dot).ends_with(".md") && dot > 3;
}

std::size_t sweep_temporary_files(const fs::path& root) {
  std::size_t removed = 0;
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code kind_ec;
    const auto kind = it->symlink_status(kind_ec).type();
    if (kind == fs::file_type::directory && name == ".git") {
      it.disable_recursion_pending();
      continue;
    }
    if (kind != fs::file_type::regular || !is_left_over_temporary(name)) continue;
    if (::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

namespace detail {

void set_before_rename(std::function<void(const std::filesystem::path&)> hook) {
  std::lock_guard lock(before_rename_mu);
  before_rename = std::move(hook);
}

Result<void> rename_file(int dir_fd, const std::string& from, const std::string& to) {
  if (::renameat(dir_fd, from.c_str(), dir_fd, to.c_str()) != 0) return fail(io_error(errno));
  return {};
}

Result<void> atomic_write_file_blocking_with(const fs::path& path, std::string_view contents, unsigned mode,
                                             const RenameFn& rename, bool exact_mode) {
  if (auto whole = refuse_nul(path.native()); !whole) return fail(std::move(whole.error()));
  auto tmp = write_temp_sibling(path, contents, mode, exact_mode);
  if (!tmp) return fail(std::move(tmp.error()));
  return rename_into_place(path, *tmp, rename);
}

asio::awaitable<Result<void>> atomic_write_file_with(fs::path path, std::string contents, RenameFn rename) {
  auto prepared = co_await spawn_blocking_and_wait(
      [&]() -> Result<TempSibling> { return write_temp_sibling(path, contents, 0666); });
  if (!prepared) co_return fail(std::move(prepared.error()));
  const TempSibling tmp = std::move(*prepared);
  Error last;
  std::optional<Error> lasting;
  asio::steady_timer pause(co_await asio::this_coro::executor);
  for (int attempt = 1; attempt <= kRenameAttempts; ++attempt) {
    auto renamed =
        co_await spawn_blocking_and_wait([&] { return rename(tmp.dir.get(), tmp.name, tmp.target); });
    if (renamed) co_return Result<void>{};
    if (auto failed_for_good = lasting_rename_failure(path, renamed.error())) {
      lasting = std::move(failed_for_good);
      break;
    }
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
  if (lasting) co_return fail(std::move(*lasting));
  co_return fail(replace_failure(path, std::move(last)));
}

}  // namespace detail

Result<void> atomic_write_file_blocking(const fs::path& path, std::string_view contents, unsigned mode) {
  return detail::atomic_write_file_blocking_with(path, contents, mode, detail::rename_file);
}

Result<void> atomic_rewrite_file_blocking(const fs::path& path, std::string_view contents) {
  auto target = rewrite_target(path);
  if (!target) return fail(std::move(target.error()));
  return detail::atomic_write_file_blocking_with(target->path, contents, target->mode, detail::rename_file,
                                                 target->exact_mode);
}

Result<void> atomic_replace_file_blocking(const fs::path& path, std::string_view contents, unsigned mode) {
  return detail::atomic_write_file_blocking_with(path, contents, mode, detail::rename_file, true);
}

struct StagedWrites::Staged {
  fs::path path;
  TempSibling sibling;
};

StagedWrites::StagedWrites() = default;

StagedWrites::~StagedWrites() {
  for (const Staged& s : staged_) remove_quietly(s.sibling);
}

Result<void> StagedWrites::stage(const fs::path& path, std::string_view contents) {
  auto target = rewrite_target(path);
  if (!target) return fail(std::move(target.error()));
  auto tmp = write_temp_sibling(target->path, contents, target->mode, target->exact_mode, false);
  if (!tmp) return fail(std::move(tmp.error()));
  std::lock_guard lock(mutex_);
  staged_.push_back({path, std::move(*tmp)});
  return {};
}

std::vector<std::pair<fs::path, Error>> StagedWrites::commit() {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<fs::path, Error>> failed;
  // One flush per file system the siblings lie on, then the renames: a crash before a rename
  // leaves the old file, after it the new one, complete.
  std::vector<dev_t> flushed;
  std::optional<Error> flush_error;
  for (const Staged& s : staged_) {
    struct stat st {};
    if (::fstat(s.sibling.dir.get(), &st) != 0) {
      flush_error = io_error(errno);
      break;
    }
    if (std::find(flushed.begin(), flushed.end(), st.st_dev) != flushed.end()) continue;
    // The folder's handle may be a bare path handle, which syncfs refuses: the folder itself.
    const OwnedFd folder(::openat(s.sibling.dir.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0 || ::syncfs(folder.get()) != 0) {
      flush_error = io_error(errno);
      break;
    }
    flushed.push_back(st.st_dev);
  }
  for (Staged& s : staged_) {
    if (flush_error) {
      remove_quietly(s.sibling);
      failed.emplace_back(s.path, Error(*flush_error).context("Failed to write to temporary file"));
    } else if (auto renamed = rename_into_place(s.path, s.sibling, detail::rename_file); !renamed) {
      failed.emplace_back(s.path, std::move(renamed.error()));
    }
  }
  staged_.clear();
  return failed;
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
