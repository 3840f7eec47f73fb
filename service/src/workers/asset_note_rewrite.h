// The media workers' one way of changing an asset note: under the note's write lock, read and
// parse it, change frontmatter keys, keep the body after the frontmatter, render it and write it
// atomically only when its text changed. A note held by a live transcription is left alone: its
// writer would put back the frontmatter it read before us.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "base/error.h"
#include "models/asset_frontmatter.h"

namespace tavrin::workers {

// The note text after its frontmatter, without its leading line feeds: what follows the line
// that closes the frontmatter as parse_asset_frontmatter reads it; the whole text when it has
// no frontmatter.
std::string_view note_body_after_frontmatter(std::string_view text);

enum class NoteUpdate { written, unchanged, missing, in_use };

// Blocking. `change` edits the parsed frontmatter. A note that is gone is `missing`; one whose
// `lock` belongs to a live holder is `in_use`. Errors are the read, parse, render or write
// failures; the note is then unchanged.
Result<NoteUpdate> rewrite_asset_note(const std::filesystem::path& note,
                                      const std::function<void(models::AssetFrontmatter&)>& change);

}  // namespace tavrin::workers
