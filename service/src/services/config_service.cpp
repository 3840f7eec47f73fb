#include "services/config_service.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <sstream>

#include "base/log.h"
#include "codec/debug_text.h"
#include "codec/json_read.h"
#include "codec/json_text_sink.h"
#include "platform/host.h"
#include "services/local_ai_only.h"
#include "services/model_tags.h"
#include "text/trim.h"
#include "text/utf8.h"
#include "utils/files/atomic_write.h"
#include "utils/files/beneath.h"
#include "utils/files/config_file_lock.h"
#include "utils/files/paths.h"
#include "utils/files/service_folders.h"

namespace tavrin::services {
namespace fs = std::filesystem;
using models::AppConfig;

namespace {
constexpr std::string_view kLog = "tavrin::services::config_service";

// Nanoseconds since 1970 of the file's last write; 0 where a stamp must stand for "unknown".
// What tells one version of config.json from another without reading it. The modification time
// alone is not enough: the file system keeps it in coarse ticks, so a file written and renamed
// into place within the tick of our own last save carried the same time and its change was never
// read. A rename brings another inode, and any write moves the change time or the size.
struct Stamp {
  std::uint64_t dev = 0, ino = 0, size = 0, mtime_ns = 0, ctime_ns = 0;
  bool operator==(const Stamp&) const = default;
};

// The last configuration read or saved, with the file it came from: a process whose folders
// change (a test's) never gets another folder's record.
struct CachedConfig {
  AppConfig config;
  Stamp stamp;
  fs::path file;
};

struct Cache {
  std::shared_mutex mu;
  std::optional<CachedConfig> slot;
};

Cache& cache() {
  static Cache c;
  return c;
}

// Serialises every write of config.json in this process, and load-modify-save sequences.
std::recursive_mutex& writer_lock() {
  static std::recursive_mutex mu;
  return mu;
}

// How deeply the thread holding writer_lock() has nested ConfigWriteGuard: only the outermost
// takes the file lock, since a second flock() on another descriptor would wait for ourselves.
int& guard_depth() {
  static int depth = 0;
  return depth;
}

std::optional<Stamp> file_stamp(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  const auto ns = [](const timespec& t) {
    return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000ull + static_cast<std::uint64_t>(t.tv_nsec);
  };
  return Stamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
               static_cast<std::uint64_t>(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

std::string quoted(const fs::path& p) {
  return codec::debug_quoted(p.string());
}

std::string errno_text(int err) {
  return std::strerror(err);
}

// Creates the folder and its missing parents; folders made here are 0700.
Result<> create_private_dirs(const fs::path& dir) {
  if (dir.empty()) return {};
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return {};
  fs::path parent = dir.parent_path();
  if (!parent.empty() && parent != dir) {
    if (auto r = create_private_dirs(parent); !r) return r;
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(errno_text(errno));
  return {};
}

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// Mode 0600 whatever the umask: the file holds keys. Readers see the old file or the new one.
Result<> write_private_file(const fs::path& target, const std::string& text) {
  return utils::atomic_replace_file_blocking(target, text, 0600);
}

bool is_link(const fs::path& p) {
  std::error_code ec;
  return fs::is_symlink(p, ec);
}

// A config.json that is a link to nowhere: people keep dotfiles in a repository, and a missing
// target must not be mistaken for a first start (defaults, a new vault) or replaced by a file.
Error dangling_link_error(const fs::path& path) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(path, ec);
  return Error(fmt::format("{} is a symbolic link to {}, which cannot be reached; fix or remove the link",
                           quoted(path), quoted(target)));
}

// Where config.json's text is written: the file itself, or the end of its chain of links, so
// that a linked file stays linked and its target stays current.
Result<fs::path> write_target(const fs::path& path) {
  if (!is_link(path)) return path;
  std::error_code ec;
  fs::path target = fs::canonical(path, ec);
  if (ec) return fail(dangling_link_error(path));
  return target;
}

// Opened without blocking and read only when it is a regular file, so a FIFO or device in
// config.json's place never hangs the service or a command. Links are followed, as before.
Result<std::string> read_file(const fs::path& p) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return fail(errno_text(errno));
  utils::OwnedFd owned(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(errno_text(errno));
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::string text;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text(errno));
    }
    if (n == 0) return text;
    text.append(buf, static_cast<size_t>(n));
  }
}

// Outdated settings rewritten on load. Returns true when anything changed.
bool repair(AppConfig& c) {
  bool changed = false;
  if (c.use_local_claude && c.claude_backend == models::ClaudeBackend::anthropic) {
    auto backend = claude_backend_from_legacy(true, c.claude_ollama_model);
    TV_INFO(kLog, "Migrating legacy use_local_claude=true (model={}) → claude_backend={}",
            c.claude_ollama_model, models::log_name(backend));
    c.claude_backend = backend;
    c.use_local_claude = false;
    changed = true;
  }
  if (c.vlm_model == "openbmb/minicpm-o4.5" || c.vlm_model == "openbmb/minicpm-o4.5:latest") {
    TV_INFO(kLog, "Rolling back vlm_model {} → openbmb/minicpm-v4.5", c.vlm_model);
    c.vlm_model = "openbmb/minicpm-v4.5";
    changed = true;
  }
  if (c.claude_backend == models::ClaudeBackend::ollama_local) {
    std::string trimmed(text::trim_ascii(c.claude_ollama_model));
    if (trimmed.empty() || is_ollama_cloud_model_tag(trimmed)) {
      std::string before = c.claude_ollama_model;
      if (!trimmed.empty()) {
        TV_ERROR(
            kLog,
            "claude_backend=ollama_local paired with {}, which runs on Ollama's cloud, and no local model in "
            "the matrix is viable on this hardware ({} GB, {}) — clearing it rather than running a cloud "
            "model under the local choice. The engine check will say so.",
            c.claude_ollama_model, platform::total_memory_gb(), "Intel");
        c.claude_ollama_model.clear();
      }
      if (c.claude_ollama_model != before) changed = true;
    }
  }
  return changed;
}

void fill_cache(const AppConfig& c, Stamp stamp, const fs::path& file) {
  std::unique_lock lock(cache().mu);
  cache().slot = CachedConfig{c, stamp, file};
}

// The record's text with the members of the file now on disk that the record does not know
// appended as they stand: the app, or a newer version of the service, wrote them, and a save
// here must not lose them. A file that cannot be read as an object keeps nothing.
std::string with_members_it_does_not_know(const fs::path& path, std::string text) {
  auto old_text = read_file(path);
  if (!old_text) return text;
  auto old = codec::parse_ordered_json(*old_text);
  if (!old || !old->is_object()) return text;
  nlohmann::ordered_json kept = nlohmann::ordered_json::object();
  for (auto it = old->begin(); it != old->end(); ++it)
    if (!models::app_config_knows_key(it.key())) kept[it.key()] = it.value();
  if (kept.empty()) return text;
  auto merged = codec::parse_ordered_json(text);
  if (!merged || !merged->is_object()) return text;
  for (auto it = kept.begin(); it != kept.end(); ++it) (*merged)[it.key()] = it.value();
  return codec::dump_json(*merged, codec::JsonStyle::pretty);
}

Result<> save_unlocked(const AppConfig& config) {
  auto path = app_config_file_path();
  if (!path) return std::unexpected(path.error());
  std::string text;
  try {
    text = with_members_it_does_not_know(*path, models::app_config_to_json_text(config));
  } catch (const std::exception& e) {
    return fail(Error(e.what()).context("Failed to serialize config"));
  }
  if (auto w = write_config_file_text(*path, text); !w)
    return fail(w.error().context("Failed to write config file"));
  TV_INFO(kLog, "Config saved to {}", quoted(*path));
  return {};
}

Result<> save_and_cache_unlocked(const AppConfig& config) {
  if (auto r = save_unlocked(config); !r) return r;
  auto path = app_config_file_path();
  if (!path) return std::unexpected(path.error());
  fill_cache(config, file_stamp(*path).value_or(Stamp{}), *path);
  return {};
}

}  // namespace

bool is_edition_dot_folder(const fs::path& path) {
  if (!path.has_filename()) return false;
  std::string name = path.filename().string();
  if (!text::is_valid_utf8(name)) return false;
  for (auto n : utils::kEditionDotFolders)
    if (name == n) return true;
  return false;
}

Result<fs::path> app_config_file_path() {
  const auto folders = utils::service_folders();
  if (const auto& env = folders.config_dir_override; env && text::is_valid_utf8(*env)) {
    // "/vault/.tavrin/" names the same folder as "/vault/.tavrin": trailing separators must not
    // hide its name from the rename check below.
    std::string text = *env;
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    fs::path dir(text);
    std::error_code ec;
    if (!fs::exists(dir, ec) && !dir.empty()) {
      fs::path parent = dir.parent_path();
      if (dir.has_filename() && !parent.empty() && is_edition_dot_folder(dir)) {
        fs::path own = parent / std::string(utils::kOwnDotFolder);
        if (is_dir(own)) {
          TV_INFO(kLog,
                  "TV_CONFIG_DIR names {}, which is gone; following the vault config directory rename to {}",
                  quoted(dir), quoted(own));
          dir = own;
        }
      }
    }
    if (auto r = create_private_dirs(dir); !r)
      return fail(r.error().context("Failed to create TV_CONFIG_DIR config directory"));
    return dir / "config.json";
  }
  if (!folders.config_home_known) return fail("Could not determine config directory");
  fs::path dir = folders.product_config_dir();
  if (auto r = create_private_dirs(dir); !r)
    return fail(r.error().context("Failed to create config directory"));
  return dir / "config.json";
}

Result<AppConfig> load_app_config() {
  auto path = app_config_file_path();
  if (!path) return std::unexpected(path.error());
  std::optional<Stamp> stamp = file_stamp(*path);
  {
    std::shared_lock lock(cache().mu);
    if (cache().slot && cache().slot->file == *path && (!stamp || *stamp == cache().slot->stamp))
      return cache().slot->config;
  }
  path = app_config_file_path();
  if (!path) return std::unexpected(path.error());

  AppConfig config;
  std::error_code ec;
  auto status = fs::status(*path, ec);
  if ((ec || !fs::exists(status)) && is_link(*path))
    return fail(dangling_link_error(*path).context("Failed to read config file"));
  if (ec || !fs::exists(status)) {
    fs::path holder = path->parent_path();
    if (utils::service_folders().config_dir_overridden() && is_edition_dot_folder(holder) &&
        holder.has_parent_path() && holder.parent_path() != holder) {
      fs::path root = holder.parent_path();
      TV_INFO(kLog, "Config file not found; deriving vault root from TV_CONFIG_DIR: {}", root.string());
      config = models::app_config_default();
      config.tavrin_path = root.string();
    } else {
      TV_INFO(kLog, "Config file not found, using defaults");
      config = models::app_config_default();
    }
  } else {
    auto text = read_file(*path);
    if (!text) return fail(text.error().context("Failed to read config file"));
    if (!text::is_valid_utf8(*text))
      return fail(Error("stream did not contain valid UTF-8").context("Failed to read config file"));
    auto parsed = models::app_config_from_json_text(*text);
    if (!parsed) return fail(parsed.error().context("Failed to parse config file"));
    config = std::move(*parsed);
    const bool repaired = repair(config);
    // A file edited to switch photo captions on is refused here, at the switch, as a start does.
    const bool captions_refused = refuse_photo_captions(config);
    if (repaired || captions_refused) {
      ConfigWriteGuard w(*path);
      if (auto r = save_unlocked(config); !r)
        TV_WARN(kLog, "Failed to persist config migration: {}", r.error().outermost());
    }
    TV_DEBUG(kLog, "Loaded config from {}", quoted(*path));
  }
  fill_cache(config, stamp.value_or(Stamp{}), *path);
  return config;
}

ConfigWriteGuard::ConfigWriteGuard(const fs::path& config_file) {
  writer_lock().lock();
  if (guard_depth()++ > 0) return;
  file_lock_ = std::make_unique<utils::ConfigFileLock>(config_file);
  // Without a lock file (a read-only folder) writes still go through, ordered in this process.
  if (!file_lock_->held()) TV_WARN(kLog, "Could not open {}", file_lock_->failure());
}

ConfigWriteGuard::~ConfigWriteGuard() {
  file_lock_.reset();
  --guard_depth();
  writer_lock().unlock();
}

Result<> write_config_file_text(const fs::path& config_file, const std::string& text) {
  ConfigWriteGuard guard(config_file);
  auto target = write_target(config_file);
  if (!target) return fail(std::move(target.error()));
  return write_private_file(*target, text);
}

Result<> save_app_config(const AppConfig& config) {
  auto path = app_config_file_path();
  if (!path) return std::unexpected(path.error());
  ConfigWriteGuard w(*path);
  return save_unlocked(config);
}

Result<> config_save_and_cache(const AppConfig& config) {
  auto path = app_config_file_path();
  if (!path) return std::unexpected(path.error());
  ConfigWriteGuard w(*path);
  return save_and_cache_unlocked(config);
}

Result<AppConfig> update_app_config(const std::function<void(AppConfig&)>& change) {
  auto path = app_config_file_path();
  if (!path) return std::unexpected(path.error());
  ConfigWriteGuard w(*path);
  auto config = load_app_config();
  if (!config) return config;
  change(*config);
  if (auto r = save_and_cache_unlocked(*config); !r) return std::unexpected(r.error());
  return config;
}

void invalidate_app_config_cache() {
  std::unique_lock lock(cache().mu);
  cache().slot.reset();
}

}  // namespace tavrin::services
