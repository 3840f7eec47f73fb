/*
 * Keeps the round's record by reading the old mapping, setting the given keys over it and
 * replacing the whole file, all under one note lock. The body is a fixed line, so text added below
 * the frontmatter doesn't survive a write.
 */
#include "services/period_close/round_record.h"

#include "services/period_close/period_close_files.h"
#include "utils/files/note_write_lock.h"

namespace tavrin::services::period_close {

namespace fs = std::filesystem;

Result<fs::path> write_round_record(const fs::path& vault, const RoundUpdate& update) {
  fs::path path = round_md_path(vault);
  // Taken before the read: two writers starting from the same old mapping would drop each other's
  // keys.
  utils::NoteWriteLock lock(path);
  codec::YamlMapping m = read_period_close_run_file(path);
  m.set("kind", "period_close_round");
  const std::pair<std::string_view, const std::optional<std::string>*> given[] = {
      {"status", &update.status},         {"current_activity", &update.current_activity},
      {"swept_from", &update.swept_from}, {"swept_to", &update.swept_to},
      {"scanned", &update.scanned},       {"produced", &update.produced},
  };
  // A given empty string is still written and so clears the old text.
  for (const auto& [key, value] : given)
    if (*value) m.set(key, **value);
  if (!m.find("started_at")) m.set("started_at", period_close_now());
  m.set("updated_at", period_close_now());
  if (auto written = write_frontmatter_file(path, m, "Round state (managed by the period-close workflow).");
      !written)
    return fail(std::move(written.error()));
  return path;
}

}  // namespace tavrin::services::period_close
