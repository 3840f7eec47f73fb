/*
 * Reads, compares, scores and rewrites asset notes as text, mostly line by line and without a full
 * YAML parse. One line walker serves both the cloud identifier insert and the richness score, so
 * both see line ends the same way. The rewrite is the one function here that changes a file: it
 * reads the note again, compares its frontmatter with what the caller saw, and replaces the file
 * just when the two are equal. The other functions give back a value and leave the disk as it is.
 */
#include "services/asset_notes/asset_notes.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "text/frontmatter_split.h"
#include "text/trim.h"
#include "text/utf8.h"
#include "time/rfc3339.h"
#include "utils/files/atomic_write.h"
#include "utils/files/file_io.h"
#include "utils/frontmatter.h"

namespace tavrin::services {
namespace {

// An absent state becomes an explicit null, so its key is still present in the payload.
nlohmann::json word_or_null(const std::optional<std::string>& word) {
  return word ? nlohmann::json(*word) : nlohmann::json(nullptr);
}

// Calls `each` with every line of `text` (ends at a line feed, a carriage return before it
// dropped) until it answers false.
template <typename Fn>
void for_each_line(std::string_view text, Fn&& each) {
  // Empty text gives no line at all, and a final line feed does not add an empty last line:
  // "a\n\nb\n" gives "a", "" and "b".
  while (!text.empty()) {
    const auto end = text.find('\n');
    // Without a line feed `end` is npos, and substr then takes all that is left as the last line.
    std::string_view line = text.substr(0, end);
    // A carriage return counts as part of the line end just when a line feed follows it; on an
    // unfinished last line it stays in the text.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (!each(line)) return;
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

// Keys must start at the first byte, so nested or indented ones score nothing, and the done states
// must match the whole line. The sizes ask for a value behind the key: "caption:" is 8 bytes, so
// 11 means a blank and two more bytes. "caption: a" is 10 bytes and scores 0, "caption: ab" scores
// 40. For people and location_name one byte after the blank is enough.
std::uint32_t line_richness(std::string_view line) {
  std::uint32_t score = 0;
  if (line.starts_with("caption:") && line.size() >= 11) score += 40;
  if (line.starts_with("triage_status:")) score += 25;
  if (line == "audio_status: done") score += 10;
  if (line == "visual_status: done") score += 20;
  if (line.starts_with("transcription:") && line.size() >= 17) score += 5;
  if (line.starts_with("people:") && line.size() >= 9) score += 5;
  if (line.starts_with("location_name:") && line.size() >= 16) score += 5;
  return score;
}

// The frontmatter between the fences as the note's readers cut it; none without one.
std::optional<std::string_view> frontmatter_of(std::string_view note) {
  // The result is a view into `note` and is good only while that text lives.
  auto span = text::find_frontmatter(note, utils::kAssetNoteFences);
  if (!span) return std::nullopt;
  return note.substr(span->frontmatter_begin, span->frontmatter_end - span->frontmatter_begin);
}

}  // namespace

nlohmann::json reconciler_status_payload(std::string_view file_path, std::string_view status,
                                         const std::optional<std::string>& audio_status,
                                         const std::optional<std::string>& visual_status) {
  nlohmann::json out = nlohmann::json::object();  // ordered by key, as events are written
  out["file_path"] = std::string(file_path);
  out["status"] = std::string(status);
  out["audio_status"] = word_or_null(audio_status);
  out["visual_status"] = word_or_null(visual_status);
  return out;
}

// An absent audio_status compares unequal to Done, so a note without the state counts as not
// transcribed. The optional is tested before it is read.
bool already_transcribed(const models::AssetFrontmatter& fm) {
  return fm.audio_status == models::AudioStatus::Done && fm.transcription &&
         !text::trim(*fm.transcription).empty();
}

bool timestamps_differ(std::string_view stored, std::string_view current) {
  // Comes before parsing so that two equal texts that are not times, or two empty ones, count as
  // unchanged.
  if (stored == current) return false;
  auto a = timefmt::parse_rfc3339(stored);
  auto b = timefmt::parse_rfc3339(current);
  if (!a || !b) return true;
  // Instants have the offset taken out: 12:00:00+02:00 and 10:00:00Z are the same one. The full
  // difference is taken before it is cut to seconds, so 10:00:00.9 and 10:00:01.0 do not differ
  // although their second fields do. The 128-bit type is needed because 64 bits of nanoseconds
  // cover only about 292 years.
  const auto x = a->instant();
  const auto y = b->instant();
  // Whole seconds between the two, truncated toward zero.
  __int128 nanos = (static_cast<__int128>(x.seconds) - y.seconds) * 1'000'000'000 +
                   (static_cast<__int128>(x.nanos) - y.nanos);
  return nanos / 1'000'000'000 != 0;
}

std::optional<std::string> insert_cloud_identifier_line(std::string_view note,
                                                        std::string_view cloud_identifier) {
  // The search covers the body too, so a mere mention there also stops the insert. It also makes a
  // second run on the result change nothing.
  if (note.find("cloud_identifier:") != std::string_view::npos) return std::nullopt;
  std::string out;
  // The 20 bytes are the 18 of "cloud_identifier: ", its line feed, and one for a last line that
  // had none.
  out.reserve(note.size() + cloud_identifier.size() + 20);
  bool inserted = false;
  for_each_line(note, [&](std::string_view line) {
    // Each line is written back with a bare line feed, so CRLF notes come out with LF and an
    // unfinished last line gets its end.
    out.append(line).push_back('\n');
    // The key with its colon and blank is exactly 18 bytes, so an empty value still matches, while
    // a colon with no blank after it does not.
    if (line.size() >= 18 && line.starts_with("local_identifier: ")) {
      out.append("cloud_identifier: ").append(cloud_identifier).push_back('\n');
      inserted = true;
    }
    // The walk goes on after a match because the rest of the note still has to be copied.
    return true;
  });
  // With no line to follow, the copy is dropped, so the caller does not take changed line ends for
  // a real insert.
  if (!inserted) return std::nullopt;
  return out;
}

std::uint32_t asset_note_richness(const std::filesystem::path& note) {
  auto text = utils::file_io::read_utf8_text(note);
  // An unreadable note scores the same as one with no finished work, so it cannot win over a note
  // that has some.
  if (!text) return 0;
  std::uint32_t score = 0;
  int lines = 0;
  for_each_line(*text, [&](std::string_view line) {
    score += line_richness(line);
    // The line is scored before it is counted: the 50th still adds its points and then ends the
    // walk. Fences and body lines count toward the 50, and a repeated key adds its points again.
    return ++lines < 50;
  });
  return score;
}

std::uint64_t voice_memo_keep_score(const VoiceMemoDuplicateCandidate& c) {
  // The clamp comes before the cast, since a negative count would turn into a huge unsigned score.
  // At 10000 the length stays below the smallest flag, so it decides only between candidates whose
  // flags add up to the same. Accepted alone equals transcript only plus audio done, 50000 each
  // way.
  std::uint64_t score = static_cast<std::uint64_t>(std::clamp<std::int64_t>(c.transcript_chars, 0, 10000));
  if (c.accepted) score += 50000;
  if (c.transcript_only) score += 30000;
  if (c.audio_done) score += 20000;
  return score;
}

bool path_in_capture_date_folder(std::string_view path, std::optional<std::int64_t> captured_at) {
  if (!captured_at) return false;
  // Offset 0 gives the UTC day. A moment too far out to have a date gives none, and the answer is
  // then false.
  const auto day = timefmt::to_datetime(timefmt::Instant{*captured_at, 0}, 0);
  if (!day) return false;
  // Zero padding and the slashes at both ends make the match exact: 1709683200 gives
  // "/2024/03/06/", which "/2024/03/061/" does not contain. Paths with backslashes never match.
  const std::string folder =
      fmt::format("/{:04}/{:02}/{:02}/", day->date.year, day->date.month, day->date.day);
  return path.find(folder) != std::string_view::npos;
}

Result<bool> rewrite_note_frontmatter(const std::filesystem::path& note, const models::AssetFrontmatter& fm,
                                      std::string_view read_before) {
  // A path need not be valid UTF-8, so it is made printable for the error texts; the file itself
  // is opened by the real path.
  const std::string shown = text::utf8_lossy(note.string());
  auto text = utils::file_io::read_utf8_text(note);
  if (!text) return fail(std::move(text.error()).context("Failed to read " + shown));
  // The closing fence is found as the note's readers find it, so a "---" inside a value or a
  // later one in the body never moves the cut.
  auto span = text::find_frontmatter(*text, utils::kAssetNoteFences);
  if (!span) return fail("Invalid markdown format for " + shown);
  // Only the frontmatter is compared, so a body edited since the caller's read does not stop the
  // write. If `read_before` has no frontmatter it is unequal to the one found here, and nothing is
  // written.
  if (frontmatter_of(*text) != frontmatter_of(read_before)) return false;
  // Made before the file is touched, so a failure here leaves the note as it was.
  auto yaml = models::asset_frontmatter_to_yaml(fm);
  if (!yaml) return fail(std::move(yaml.error()));
  // `close` is where the closing fence starts and 3 is the length of "---", so the text from there
  // on, its line feed included, is carried over from disk. The closing fence is put straight
  // behind the YAML, which therefore has to end in a line feed.
  const std::string rewritten = "---\n" + *yaml + "---" + text->substr(span->close + 3);
  if (auto written = utils::atomic_rewrite_file_blocking(note, rewritten); !written)
    return fail(std::move(written.error()));
  // True means the file was replaced; a caller that gets false has to read the note again before
  // it retries.
  return true;
}

}  // namespace tavrin::services
