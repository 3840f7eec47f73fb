/*
 * Walks the notes folder once and copies each Markdown file that passes every check into a
 * snapshot keyed by vault-relative path. Type, extension and count are checked before a file is
 * opened.
 */
#include "utils/map_notes.h"

#include <algorithm>

#include "text/utf8.h"
#include "utils/files/file_io.h"

namespace tavrin::utils {

namespace fs = std::filesystem;

decisions::NotesSnapshot naf_notes_snapshot(const fs::path& vault, std::size_t limit) {
  decisions::NotesSnapshot notes;
  std::error_code ec;
  const fs::path root = vault / kGrowthNotesRoot;
  fs::recursive_directory_iterator walk(root, fs::directory_options::skip_permission_denied, ec);
  if (ec) return notes;
  for (const fs::recursive_directory_iterator end; walk != end; walk.increment(ec)) {
    if (ec) {
      // An entry the walk cannot read is skipped; a broken iterator ends the walk.
      ec.clear();
      if (walk == end) break;
      continue;
    }
    const auto& entry = *walk;
    std::error_code type_ec;
    // symlink_status judges the link itself, not its target, so links fail the regular-file test.
    const auto status = entry.symlink_status(type_ec);
    if (type_ec || !fs::is_regular_file(status)) continue;
    if (entry.path().extension() != ".md") continue;
    // Only stored files count, and the flag needs one more candidate: with limit 4, four files
    // leave it unset and a fifth sets it.
    if (notes.files.size() >= limit) {
      notes.cut_short = true;
      break;
    }
    const fs::path relative = entry.path().lexically_relative(vault);
    if (relative.empty() || *relative.begin() == "..") continue;
    auto text = file_io::read_text(entry.path(), kMapNoteLimit);
    if (!text || !text::is_valid_utf8(*text)) continue;
    std::string key = relative.generic_string();
    std::replace(key.begin(), key.end(), '\\', '/');
    notes.files.insert_or_assign(std::move(key), std::move(*text));
  }
  return notes;
}

std::optional<decisions::NotesSnapshot> read_map_notes_snapshot(const fs::path& vault) {
  std::error_code ec;
  // A failed query also returns false, so an unreadable root gives none.
  if (!fs::is_directory(vault / kGrowthNotesRoot, ec)) return std::nullopt;
  return naf_notes_snapshot(vault);
}

}  // namespace tavrin::utils
