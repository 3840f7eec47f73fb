#include "services/legacy/photo_url_migration.h"

#include <fmt/format.h>

#include <string>
#include <system_error>

#include "base/log.h"
#include "models/derived_settings.h"
#include "services/config_service.h"
#include "utils/files/atomic_write.h"
#include "utils/files/file_io.h"
#include "utils/files/note_write_lock.h"

namespace tavrin::services {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kLog = "tavrin::services::photo_url_migration";

struct Counts {
  std::uint64_t scanned = 0;
  std::uint64_t rewritten = 0;
};

// Walks every folder below `root` (links to folders are not followed, so a loop still ends).
Counts rewrite_notes(const fs::path& root, std::string_view id, std::uint16_t port) {
  Counts counts;
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    // A link to a note is neither followed nor replaced: the walk looks at the entry itself.
    std::error_code kind_ec;
    if (!fs::is_regular_file(it->symlink_status(kind_ec)) || it->path().extension() != ".md") continue;
    ++counts.scanned;
    // Held from the read to the rename, so a worker's change to the note in between is not lost.
    utils::NoteWriteLock lock(it->path());
    auto text = utils::file_io::read_utf8_text(it->path());
    if (!text) continue;
    if (!rewrite_photo_urls(*text, port)) continue;
    // Replaced whole, never truncated in place: a kill mid-write must not leave a cut note.
    if (auto w = utils::atomic_rewrite_file_blocking(it->path(), *text); !w) {
      TV_WARN(kLog, "{}: write failed for {}: {}", id, it->path().string(), w.error().to_string());
      continue;
    }
    ++counts.rewritten;
  }
  return counts;
}

// g++ 12 warns falsely (-Warray-bounds) about the string move inside context() here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
Result<> record(std::string_view id) {
  auto saved =
      update_app_config([&](models::AppConfig& c) { models::app_config_mark_migration_done(c, id); });
  if (!saved) return fail(std::move(saved.error()).context("save completed_migrations"));
  return {};
}
#pragma GCC diagnostic pop

}  // namespace

bool rewrite_photo_urls(std::string& text, std::uint16_t port) {
  const std::string to = fmt::format("http://127.0.0.1:{}/", port);
  bool changed = false;
  for (std::string_view from : {"http://localhost:21435/", "http://127.0.0.1:21435/"}) {
    if (text.find(from) == std::string::npos) continue;
    utils::file_io::replace_all(text, from, to);
    changed = true;
  }
  return changed;
}

Result<> migrate_photo_url_v1(const fs::path& registry_dir, std::string_view id, std::uint16_t port,
                              const utils::ConsoleWrite& console) {
  auto config = load_app_config();
  if (!config) return fail(std::move(config.error()));
  if (models::app_config_has_migration(*config, id)) return {};
  if (port == kOldPhotoServerPort) {
    // The old links still work here; a failed save only means the next start records it.
    (void)record(id);
    return {};
  }
  console(fmt::format("Registry migration [{}]: rewriting :{} → :{} photo URLs…\n", id, kOldPhotoServerPort,
                      port));
  const Counts counts = rewrite_notes(registry_dir, id, port);
  console(fmt::format("Registry migration [{}]: scanned {} .md files, rewrote {}\n", id, counts.scanned,
                      counts.rewritten));
  return record(id);
}

}  // namespace tavrin::services
