/*
 * Changes a note's frontmatter as one read, edit and write under a single lock. The parsed record
 * goes through the caller's `change` and is rendered again in front of the body cut from the
 * original text. Every early return comes before the write, so the note is untouched by then.
 */
#include "workers/asset_note_rewrite.h"

#include <system_error>

#include "utils/files/atomic_write.h"
#include "utils/files/file_io.h"
#include "utils/files/note_write_lock.h"
#include "utils/frontmatter.h"
#include "workers/whisper_processor/asset_lock.h"

namespace tavrin::workers {
namespace fs = std::filesystem;

std::string_view note_body_after_frontmatter(std::string_view text) {
  // Cut where the reader closed the frontmatter: a "---" inside a value (a caption) is not a fence.
  auto span = text::find_frontmatter(text, utils::kAssetNoteFences);
  if (!span) return text;
  std::string_view body = text.substr(span->body);
  while (!body.empty() && body.front() == '\n') body.remove_prefix(1);
  return body;
}

Result<NoteUpdate> rewrite_asset_note(const fs::path& note,
                                      const std::function<void(models::AssetFrontmatter&)>& change) {
  utils::NoteWriteLock lock(note);
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link is not `missing`; it goes on to the
  // read.
  if (!fs::exists(fs::symlink_status(note, ec))) return NoteUpdate::missing;
  auto text = utils::file_io::read_utf8_text(note);
  if (!text) return fail(text.error());
  auto record = utils::parse_asset_note(*text);
  if (!record) return fail(record.error());
  // A stale lock does not stop the rewrite; only a holder that still counts as live does.
  if (record->lock && !asset_lock_is_stale(*record)) return NoteUpdate::in_use;
  change(*record);
  auto rendered = utils::render_asset_note(*record, note_body_after_frontmatter(*text));
  if (!rendered) return fail(rendered.error());
  auto unchanged = utils::write_if_changed_blocking(note, *rendered);
  if (!unchanged) return fail(unchanged.error());
  return *unchanged ? NoteUpdate::unchanged : NoteUpdate::written;
}

}  // namespace tavrin::workers
