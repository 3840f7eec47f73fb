// Small file helpers of the speech worker: the blocking frontmatter rewrite used inside the
// engine's progress callback, where a voice memo's recording lies, and the capture time that a
// recording's file name carries.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "models/asset_frontmatter.h"

namespace tavrin::workers {

// `note` with its frontmatter replaced: "---\n" + yaml + "---" + everything after the closing
// fence, byte for byte. The frontmatter opens with the note's first line, "---", and closes at
// the first later line that is "---" plus blanks (a CRLF line end counts), so a "---" inside a
// frontmatter value or the body never moves the cut. Fails with "Invalid markdown format" when there is no
// such pair.
Result<std::string> splice_note_frontmatter(std::string_view note, std::string_view yaml);

// Reads the note, replaces its frontmatter with `frontmatter` (splice_note_frontmatter) and
// writes it atomically, under the note's write lock from the read to the rename. Returns the
// read error, "Invalid markdown format", the YAML error or the write error; the note is then
// unchanged.
Result<> write_note_frontmatter_blocking(const std::filesystem::path& note_path,
                                         const models::AssetFrontmatter& frontmatter);

// Where a voice memo's recording lies: for an Apple voice memo, `source_file` under the Voice
// Memos "Recordings" folder of $HOME; otherwise `source_file` as written.
std::filesystem::path resolve_voice_source_path(std::string_view source_file,
                                                std::optional<models::VoiceSource> voice_source);

// "YYYY-MM-DDTHH:MM:SSZ" from the first 15 characters of the file's stem ("20240131 154501..."),
// the digits taken as they stand; none for a shorter stem or one that is not UTF-8.
std::optional<std::string> capture_time_from_file_name(const std::filesystem::path& file);

}  // namespace tavrin::workers
