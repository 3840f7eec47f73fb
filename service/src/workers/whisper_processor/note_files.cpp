/*
 * Cuts and rebuilds a note's text around its frontmatter, and derives a recording's path and
 * capture time from names. The blocking writer reads the note, renders the YAML, splices the two
 * and rewrites the file, and the first step that fails ends it before anything is written. The
 * path and time helpers touch no file and work on the strings alone.
 */
#include "workers/whisper_processor/note_files.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "text/frontmatter_split.h"
#include "text/utf8.h"
#include "utils/files/atomic_write.h"
#include "utils/files/file_io.h"
#include "utils/files/note_write_lock.h"
#include "utils/files/paths.h"

namespace tavrin::workers {
namespace {

// Byte offsets of the first `n` + 1 code point boundaries of valid UTF-8 text; none when the
// text has fewer than `n` code points.
std::optional<std::vector<std::size_t>> code_point_starts(std::string_view text, std::size_t n) {
  // Offset 0 is the first boundary and the loop adds n more, so (*at)[k] is where character k
  // starts. For "20240131·154501" with a two-byte dot, entry 8 is 8 and entry 9 is 10.
  std::vector<std::size_t> starts{0};
  std::size_t i = 0;
  while (starts.size() <= n) {
    // Checked before each step, so a text of exactly n code points succeeds and its last entry
    // equals text.size().
    if (i >= text.size()) return std::nullopt;
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte alone gives the length, which holds only for valid UTF-8; a stray continuation
    // byte would count as two and shift every later offset.
    i += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    starts.push_back(i);
  }
  return starts;
}

}  // namespace

Result<std::string> splice_note_frontmatter(std::string_view note, std::string_view yaml) {
  auto span = text::find_frontmatter(note, {.close_ends_text = true, .adjacent_fences = true});
  if (!span) return fail("Invalid markdown format");
  const std::size_t close = span->close;
  std::string out;
  out.reserve(yaml.size() + note.size() - close + 4);
  out += "---\n";
  // The YAML must end with a line break, or the closing fence would be glued to its last line.
  out += yaml;
  out += note.substr(close);  // the closing "---" and every byte after it
  return out;
}

Result<> write_note_frontmatter_blocking(const std::filesystem::path& note_path,
                                         const models::AssetFrontmatter& frontmatter) {
  // Held until return. A writer taking the same lock therefore cannot change the body between the
  // read and the rename and have its change overwritten.
  utils::NoteWriteLock lock(note_path);
  auto note = utils::file_io::read_text(note_path);
  if (!note) return fail(std::move(note.error()));
  auto yaml = models::asset_frontmatter_to_yaml(frontmatter);
  if (!yaml) return fail(std::move(yaml.error()));
  auto text = splice_note_frontmatter(*note, *yaml);
  if (!text) return fail(std::move(text.error()));
  return utils::atomic_rewrite_file_blocking(note_path, *text);
}

std::filesystem::path resolve_voice_source_path(std::string_view source_file,
                                                std::optional<models::VoiceSource> voice_source) {
  // An empty optional never equals an enumerator, so an unknown source falls through to the plain
  // path.
  if (voice_source == models::VoiceSource::AppleVoiceMemos) {
    const char* home = std::getenv("HOME");
    return std::filesystem::path(std::string(home ? home : "") + "/" +
                                 std::string(utils::kVoiceMemosRecordingsDir)) /
           std::string(source_file);
  }
  return std::filesystem::path(std::string(source_file));
}

std::optional<std::string> capture_time_from_file_name(const std::filesystem::path& file) {
  const std::string stem = file.stem().string();
  // Fewer than 15 bytes cannot hold 15 characters, and code_point_starts needs valid UTF-8, so
  // both are settled before it runs.
  if (stem.size() < 15 || !text::is_valid_utf8(stem)) return std::nullopt;
  const auto at = code_point_starts(stem, 15);
  if (!at) return std::nullopt;
  auto chars = [&](std::size_t from, std::size_t to) {
    return std::string_view(stem).substr((*at)[from], (*at)[to] - (*at)[from]);
  };
  // Character 8, the separator, is skipped whatever it is. The Z is appended without any time zone
  // conversion.
  return fmt::format("{}-{}-{}T{}:{}:{}Z", chars(0, 4), chars(4, 6), chars(6, 8), chars(9, 11), chars(11, 13),
                     chars(13, 15));
}

}  // namespace tavrin::workers
