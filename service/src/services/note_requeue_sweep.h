// One-time repairs of the vault that are plain text edits of asset notes: every note below a
// folder whose text holds a phrase is handed to a rewrite, and a changed text replaces the note
// (written to a temporary sibling, then renamed over it). The caption re-queue migrations use it
// to put photos back to pending. Blocking; run it on the blocking pool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::services {

// The new text of a note, or none to leave it alone.
using NoteRewrite = std::function<std::optional<std::string>(std::string_view text)>;

// How many notes were rewritten. Every failure stays with its note and is silent: a note that
// cannot be read as UTF-8 is skipped, and a failed write or rename leaves it as it was (the
// temporary file is removed). A note that changed on disk after it was read is skipped too, so
// a worker's write in between is never lost. The temporary file is utils/files/atomic_write's,
// whose name never ends in the note extension, so a sweep never takes a leftover for a note.
std::uint64_t requeue_matching_notes(const std::filesystem::path& root, std::string_view needle,
                                     const NoteRewrite& rewrite);

// Replaces `note` with `text` through a temporary sibling renamed over it, unless the note no
// longer holds `was` (a worker wrote it since it was read). False when nothing was replaced;
// a write that fails leaves the note as it was and no temporary file behind.
bool replace_note_if_unchanged(const std::filesystem::path& note, std::string_view was,
                               std::string_view text);

// Appends every note file below `folder` at any depth: regular files whose extension is exactly
// "md". Symbolic links (to files or folders) are not followed; unreadable folders are skipped.
void collect_markdown_files(const std::filesystem::path& folder, std::vector<std::filesystem::path>& out);

// A photo note left "visual_status: processing" by a worker that stopped, back to pending: none
// unless the text starts with "---\n", has a closing "\n---", a frontmatter line exactly
// "visual_status: processing" and no line starting "lock:". The rest of the note stays byte for
// byte.
std::optional<std::string> requeue_processing_caption(std::string_view text);

// A photo note marked failed only because the caption engine could not be reached, back to
// pending: none unless the frontmatter (as above) has a line exactly "visual_status: failed" and
// a caption_error line that names the unreachable SwiftLM or Ollama server. Those error lines
// go, the failed line becomes pending, and the rest stays byte for byte.
std::optional<std::string> retry_unreachable_caption_note(std::string_view text);
bool is_unreachable_caption_error_line(std::string_view line);
std::vector<std::string> drop_unreachable_caption_error_lines(std::vector<std::string> lines);

// "status: processing" and "visual_status: processing" (whole lines, exactly) become pending.
std::vector<std::string> reset_processing_status_lines(std::vector<std::string> lines);

}  // namespace tavrin::services
