#include "services/note_requeue_sweep.h"

#include <system_error>

#include "text/frontmatter_split.h"
#include "text/lines.h"
#include "utils/files/atomic_write.h"
#include "utils/files/file_io.h"
#include "utils/files/note_write_lock.h"

namespace tavrin::services {
namespace fs = std::filesystem;

void collect_markdown_files(const fs::path& folder, std::vector<fs::path>& out) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return;
    std::error_code entry_ec;
    const fs::file_status status = it->symlink_status(entry_ec);
    if (entry_ec || fs::is_symlink(status)) continue;
    if (fs::is_directory(status)) {
      collect_markdown_files(it->path(), out);
    } else if (fs::is_regular_file(status) && it->path().extension() == ".md") {
      out.push_back(it->path());
    }
  }
}

std::uint64_t requeue_matching_notes(const fs::path& root, std::string_view needle,
                                     const NoteRewrite& rewrite) {
  std::vector<fs::path> notes;
  collect_markdown_files(root, notes);
  std::uint64_t rewritten = 0;
  for (const auto& note : notes) {
    // A worker of this run that is writing the note finishes first; its text is what we judge.
    utils::NoteWriteLock held(note);
    auto text = utils::file_io::read_utf8_text(note);
    if (!text || text->find(needle) == std::string::npos) continue;
    auto changed = rewrite(*text);
    if (changed && replace_note_if_unchanged(note, *text, *changed)) ++rewritten;
  }
  return rewritten;
}

bool replace_note_if_unchanged(const fs::path& note, std::string_view was, std::string_view text) {
  // A worker may have written the note since we read it: its text wins, the sweep skips it.
  auto now = utils::file_io::read_text(note);
  if (!now || *now != was) return false;
  // The note keeps its permission bits; a killed write leaves only a temporary the sync skips.
  return utils::atomic_rewrite_file_blocking(note, text).has_value();
}

std::vector<std::string> reset_processing_status_lines(std::vector<std::string> lines) {
  for (auto& line : lines) {
    if (line == "status: processing")
      line = "status: pending";
    else if (line == "visual_status: processing")
      line = "visual_status: pending";
  }
  return lines;
}

namespace {

// The note's frontmatter lines and the rest from the closing "\n---" on; none without both
// fences. A carriage return stays part of its line, so "\r\n" notes never match a whole line.
struct FrontmatterLines {
  std::vector<std::string> lines;
  std::string_view rest;
};

std::optional<FrontmatterLines> frontmatter_lines(std::string_view text) {
  auto span = text::find_frontmatter(
      text,
      {.byte_order_mark = false, .crlf = false, .close = text::FenceLine::prefix, .close_ends_text = true});
  if (!span) return std::nullopt;
  const std::size_t close = span->close - 1;  // the line feed ahead of the closing fence
  const auto lines =
      text::split_at_line_feeds(text.substr(span->frontmatter_begin, close - span->frontmatter_begin));
  return FrontmatterLines{std::vector<std::string>(lines.begin(), lines.end()), text.substr(close)};
}

std::string join_note(const std::vector<std::string>& lines, std::string_view rest) {
  std::string out = "---\n";
  bool first = true;
  for (const auto& line : lines) {
    if (!first) out += '\n';
    out += line;
    first = false;
  }
  out += rest;
  return out;
}

}  // namespace

std::optional<std::string> requeue_processing_caption(std::string_view text) {
  auto note = frontmatter_lines(text);
  if (!note) return std::nullopt;
  bool processing = false;
  for (const auto& line : note->lines) {
    if (line.starts_with("lock:")) return std::nullopt;  // someone is working on it
    if (line == "visual_status: processing") processing = true;
  }
  if (!processing) return std::nullopt;
  return join_note(reset_processing_status_lines(std::move(note->lines)), note->rest);
}

bool is_unreachable_caption_error_line(std::string_view line) {
  constexpr std::string_view kSwiftLm =
      "caption_error: 'Failed to generate caption: Failed to POST to SwiftLM";
  constexpr std::string_view kOllama =
      "caption_error: 'Failed to generate caption: Failed to send request to Ollama";
  return line.starts_with(kSwiftLm) || line.starts_with(kOllama);
}

std::vector<std::string> drop_unreachable_caption_error_lines(std::vector<std::string> lines) {
  std::vector<std::string> out;
  out.reserve(lines.size());
  for (auto& line : lines) {
    if (is_unreachable_caption_error_line(line)) continue;
    out.push_back(line == "visual_status: failed" ? std::string("visual_status: pending") : std::move(line));
  }
  return out;
}

std::optional<std::string> retry_unreachable_caption_note(std::string_view text) {
  auto note = frontmatter_lines(text);
  if (!note) return std::nullopt;
  bool unreachable = false;
  bool failed = false;
  for (const auto& line : note->lines) {
    unreachable = unreachable || is_unreachable_caption_error_line(line);
    failed = failed || line == "visual_status: failed";
  }
  if (!unreachable || !failed) return std::nullopt;
  return join_note(drop_unreachable_caption_error_lines(std::move(note->lines)), note->rest);
}

}  // namespace tavrin::services
