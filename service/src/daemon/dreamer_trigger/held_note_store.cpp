/*
 * Keeps a list of notes in memory and mirrors it to a JSON file. The list is read once, when a
 * store is built; from then on memory leads, and a change to it rewrites the file while the
 * store's mutex is still held, so writes land in the order of the changes.
 */
#include "daemon/dreamer_trigger/held_note_store.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/log.h"
#include "base/random.h"
#include "codec/json_read.h"
#include "codec/json_write.h"
#include "services/vault_cache_dir.h"
#include "utils/files/atomic_write.h"
#include "utils/files/file_io.h"

namespace tavrin::daemon::dreamer_trigger {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLog = "tavrin::daemon::dreamer_trigger";
// A few notes are a few kilobytes; a file far beyond that is not ours to trust.
constexpr std::size_t kReadLimit = 16u << 20;

// Too large a file takes the same path as an unreadable one: an empty list, without a log line.
// Only text that was read but does not parse is logged.
std::vector<HeldNote> load(const fs::path& file) {
  auto text = utils::file_io::read_text(file, kReadLimit);
  if (!text) return {};
  auto notes = codec::from_json_text<std::vector<HeldNote>>(*text);
  if (!notes) {
    TV_WARN(kLog, "held notes: {} does not read ({}); starting without held notes", file.string(),
            notes.error().to_string());
    return {};
  }
  return std::move(*notes);
}

}  // namespace

// `file_` is declared before `notes_`, so it is already set when the initializer of `notes_` calls
// it.
HeldNoteStore::HeldNoteStore(std::function<fs::path()> file)
    : file_(std::move(file)), notes_(load(file_())) {}

std::string HeldNoteStore::add(HeldNote note) {
  std::lock_guard lock(mu_);
  // Unique across restarts too: a note kept from an earlier run keeps its own id.
  for (;;) {
    // The counter starts at 0 in each run, so the first id ends in "-1" every time; the eight
    // random characters tell runs apart. On a clash the loop draws again with the next number.
    note.id = fmt::format("{}-{}", random_uuid_v4().substr(0, 8), ++next_);
    if (std::none_of(notes_.begin(), notes_.end(), [&](const HeldNote& n) { return n.id == note.id; })) break;
  }
  notes_.push_back(note);
  save();
  return note.id;
}

bool HeldNoteStore::remove(const std::string& id) {
  std::lock_guard lock(mu_);
  // An unknown id returns before save(), so the file is not rewritten for nothing.
  if (std::erase_if(notes_, [&](const HeldNote& n) { return n.id == id; }) == 0) return false;
  save();
  return true;
}

std::vector<HeldNote> HeldNoteStore::snapshot() const {
  std::lock_guard lock(mu_);
  return notes_;
}

// A failed write is only logged: the change stays in memory, and the next save writes the whole
// list again.
void HeldNoteStore::save() const {
  const fs::path file = file_();
  if (auto written =
          utils::atomic_write_file_blocking(file, codec::to_json_text(notes_, codec::JsonStyle::pretty));
      !written)
    TV_WARN(kLog, "held notes: could not save {}: {}", file.string(), written.error().to_string());
}

HeldNoteStore& held_notes() {
  static HeldNoteStore store([] { return services::vault_cache_dir() / "held-notes.json"; });
  return store;
}

}  // namespace tavrin::daemon::dreamer_trigger
