/*
 * Turns the path a caller gives for a transcription into the path of a library note, in two steps
 * joined by an OpenLookupStart. The start step rebuilds the path, checks that it names a file and,
 * unless it ends in ".md", collects the media key; it needs no index. The finish step exchanges
 * that key for a note through the index, then reads the note, however it was found, and accepts it
 * only if its frontmatter tells of audio or a transcription.
 */
#include "services/transcription_workflow/open_lookup.h"

#include <fmt/format.h>

#include "text/trim.h"
#include "text/utf8.h"
#include "utils/files/file_io.h"
#include "utils/frontmatter.h"

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;

// Notes are small; anything near this is not a library note.
constexpr std::size_t kNoteReadLimit = std::size_t{64} << 20;

// Separators made single and "." components dropped, without touching ".." (a lexical
// normalisation would fold "a/.." and so change which file a link leads to).
fs::path rebuild_components(const fs::path& p) {
  // One separator is written before each kept component, except straight after the root slash:
  // "/v//./a/../b/" becomes "/v/a/../b". `part` views into `text`, which must stay unchanged
  // during the loop.
  const std::string text = p.string();
  std::string out;
  if (!text.empty() && text.front() == '/') out = "/";
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = text.find('/', i);
    if (j == std::string::npos) j = text.size();
    const std::string_view part(text.data() + i, j - i);
    if (!part.empty() && part != ".") {
      if (!out.empty() && out.back() != '/') out.push_back('/');
      out.append(part);
    }
    i = j + 1;
  }
  return fs::path(out);
}

std::string not_a_recording(const fs::path& note) {
  return fmt::format(
      "{} is not a recording in the library. Pass the recording you transcribed (the audio or video file), "
      "or the "
      "library file `list_recent_items` names; a transcript written with --output is a copy.",
      note.string());
}

// Follows symlinks, so a link to a file passes while a folder or FIFO does not. An error, such as
// a missing file, gives false and does not throw.
bool names_regular_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

}  // namespace

Result<OpenLookupStart> start_open_transcription_lookup(const std::string& path_text,
                                                        const std::string& vault) {
  const std::string_view trimmed = text::trim(path_text);
  if (trimmed.empty()) return fail("no file named");
  fs::path given{std::string(trimmed)};
  if (given.is_relative()) given = fs::path(vault) / given;
  OpenLookupStart start{rebuild_components(given), std::nullopt};
  // The check uses the rebuilt path, which is also the one shown in messages and used by the
  // finish step.
  if (!names_regular_file(start.path)) return fail(fmt::format("{} does not exist", start.path.string()));
  if (start.path.extension() == ".md") return start;
  auto key = prepare_library_lookup(start.path.string());
  if (!key) return fail(std::move(key.error()));
  start.media = std::move(*key);
  return start;
}

Result<std::string> finish_open_transcription_lookup(const OpenLookupStart& start,
                                                     const RegistryIndex* index) {
  fs::path note = start.path;
  if (start.media) {
    const auto& key = *start.media;
    auto found = library_note_for_media_file(key.canonical, key.hash, key.media_folder, index);
    if (!found)
      return fail(fmt::format("{} is not in the library. Transcribe it first (`transcribe`), then open it.",
                              start.path.string()));
    // library_note_for_media_file answers with the media file itself when it finds no note for it
    // in the media folder; the missing ".md" is how that case shows here.
    if (found->extension() != ".md")
      return fail(fmt::format("{} is in the library but not indexed yet; try again in a minute",
                              start.path.string()));
    note = *found;
  }
  // The note is judged by its text on disk, not by its index row, so a note named directly need
  // not be indexed.
  auto text = utils::file_io::read_text(note, kNoteReadLimit);
  if (!text)
    return fail(text.error().kind(),
                fmt::format("cannot read {}: {}", note.string(), text.error().outermost()));
  auto record = utils::parse_asset_note(*text);
  if (!record) return fail(not_a_recording(note));
  using models::AudioStatus;
  // Pending and failed audio count as a recording too. A note whose audio status is absent or not
  // applicable still passes if it has a transcription; a photo note with neither is refused.
  const bool recording = record->audio_status && *record->audio_status != AudioStatus::NotApplicable;
  if (!recording && !record->transcription) return fail(not_a_recording(note));
  return text::utf8_lossy(note.string());
}

Result<std::string> open_transcription_lookup(const std::string& path_text, const std::string& vault,
                                              const RegistryIndex* index) {
  auto start = start_open_transcription_lookup(path_text, vault);
  if (!start) return fail(std::move(start.error()));
  return finish_open_transcription_lookup(*start, index);
}

}  // namespace tavrin::services
