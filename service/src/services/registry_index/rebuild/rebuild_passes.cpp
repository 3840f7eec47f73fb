/*
 * Fills the entity and period-close tables from the notes on disk. Both passes read folders
 * through helpers that turn file system errors into "nothing there", so an unreadable folder
 * shortens the result but does not stop a pass. The period-close listing also serves the catch-up,
 * so both index the same set of notes.
 */
#include "services/registry_index/rebuild/rebuild_passes.h"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "decisions/money_round/set_note.h"
#include "services/registry_index/rebuild/vault_notes.h"
#include "services/registry_index/store/entities.h"
#include "services/registry_index/store/period_close.h"

namespace tavrin::services {

namespace {

constexpr std::string_view kLog = "tavrin::services::registry_index";

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 9> kEntityFolders = {
    "people", "places", "sources", "eras", "groups", "narratives", "questions", "devices", "events"};

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// The entries of one folder, without descending; an unreadable folder or entry gives nothing.
std::vector<fs::directory_entry> entries_of(const fs::path& dir) {
  std::vector<fs::directory_entry> out;
  std::error_code ec;
  // The opening and each increment share ec, so a failure at either point ends the loop with the
  // entries read so far. Their order is the file system's own.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) out.push_back(*it);
  return out;
}

}  // namespace

std::int64_t rebuild_entities_pass(utils::sqlite::Connection& db, const fs::path& registry_dir) {
  std::int64_t written = 0;
  for (const auto& identity : entries_of(registry_dir)) {
    const auto name = identity.path().filename().string();
    std::error_code ec;
    if (!identity.is_directory(ec) || name.starts_with('.') || name == "_unmapped") continue;
    for (auto folder : kEntityFolders) {
      const auto dir = identity.path() / folder;
      if (!is_dir(dir)) continue;
      for (const auto& note : entries_of(dir)) {
        // The comparison is case-sensitive and a file named just ".md" has no extension, so
        // "ann.MD" and ".md" are both passed over.
        if (note.path().extension() != ".md") continue;
        auto r = upsert_entity_row(db, registry_dir, note.path(), EntityRowStyle::rebuild_pass);
        if (r && *r) ++written;
      }
    }
  }
  return written;
}

namespace {

// A run folder's notes: its run.md and the notes of its items folder.
void append_run_folder(const fs::path& dir, std::vector<fs::path>& out) {
  if (const auto note = dir / "run.md"; is_file(note)) out.push_back(note);
  if (const auto items = dir / "items"; is_dir(items))
    for (const auto& item : entries_of(items))
      if (item.path().extension() == ".md") out.push_back(item.path());
}

}  // namespace

std::optional<std::vector<fs::path>> list_period_close_notes(const fs::path& notes_dir) {
  const auto books = notes_dir / "bookkeeping";
  // No value differs from an empty list: the catch-up stops at the first, but after the second it
  // goes on to remove rows.
  if (!is_dir(books)) return std::nullopt;
  std::vector<fs::path> out;
  for (const auto& entry : entries_of(books)) {
    std::error_code ec;
    if (!entry.is_directory(ec)) continue;
    // Runs for a named set's own folder too, so a run.md directly in it is listed beside those of
    // its periods.
    append_run_folder(entry.path(), out);
    // A named set of books keeps its periods one level down: bookkeeping/<books>/<period>/.
    const auto name = path_text(entry.path().filename());
    if (decisions::looks_like_period(name)) continue;
    // "items" is left out because append_run_folder has just read it; taken as a period, an
    // items/run.md would be listed twice. Other subfolder names are accepted unchecked.
    for (const auto& period : entries_of(entry.path()))
      if (period.is_directory(ec) && period.path().filename() != "items")
        append_run_folder(period.path(), out);
  }
  return out;
}

void rebuild_period_close_pass(utils::sqlite::Connection& db, const fs::path& notes_dir) {
  (void)db.exec("DELETE FROM period_close_runs");
  (void)db.exec("DELETE FROM period_close_materials");
  // The deletes have run by now, so a missing folder ends the pass without refilling the tables,
  // whereas the catch-up keeps its rows in that case.
  const auto notes = list_period_close_notes(notes_dir);
  if (!notes) return;
  std::int64_t indexed = 0;
  for (const auto& note : *notes)
    if (index_period_close_file(db, note)) ++indexed;
  if (indexed > 0) TV_INFO(kLog, "Indexed {} period-close files during rebuild", indexed);
}

RebuildPasses default_rebuild_passes() {
  return RebuildPasses{.entities = rebuild_entities_pass, .period_close = rebuild_period_close_pass};
}

}  // namespace tavrin::services
