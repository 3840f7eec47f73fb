/*
 * Finds a note's frontmatter in one walk over its lines. find_frontmatter tries the first line as
 * the opening fence and later ones as the closing fence, and records byte offsets;
 * split_markdown_frontmatter copies the two parts out or reports an error. fence_line judges both
 * fences, taking a line without its line feed.
 */
#include "text/frontmatter_split.h"

#include "text/trim.h"

namespace tavrin::text {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// `crlf` counts only under `exact`; the other rules return before it is looked at.
bool fence_line(std::string_view line, FenceLine rule, bool crlf) {
  switch (rule) {
    case FenceLine::prefix:
      return line.starts_with("---");
    case FenceLine::trimmed:
      return trim(line) == "---";
    case FenceLine::dashes:
      line = trim(line);
      return line.size() >= 3 && line.find_first_not_of('-') == std::string_view::npos;
    case FenceLine::exact:
      break;
  }
  if (!line.starts_with("---")) return false;
  line.remove_prefix(3);
  if (crlf && line.ends_with('\r')) line.remove_suffix(1);
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

}  // namespace

std::optional<FrontmatterSpan> find_frontmatter(std::string_view note, const FrontmatterRules& rules) {
  std::size_t at = rules.byte_order_mark && note.starts_with(kBom) ? kBom.size() : 0;
  const std::size_t first_break = note.find('\n', at);
  // An opening line needs its line feed even when unclosed_runs_to_end is set, so the note "---"
  // has no frontmatter.
  if (first_break == std::string_view::npos ||
      !fence_line(note.substr(at, first_break - at), rules.open, rules.crlf))
    return std::nullopt;
  FrontmatterSpan span;
  span.frontmatter_begin = first_break + 1;
  for (std::size_t line = span.frontmatter_begin; line < note.size();) {
    const std::size_t lf = note.find('\n', line);
    const std::size_t end = lf == std::string_view::npos ? note.size() : lf;
    const bool may_close = (lf != std::string_view::npos || rules.close_ends_text) &&
                           (line > span.frontmatter_begin || rules.adjacent_fences);
    if (may_close && fence_line(note.substr(line, end - line), rules.close, rules.crlf)) {
      span.close = line;
      span.body = lf == std::string_view::npos ? note.size() : lf + 1;
      span.frontmatter_end = line;
      if (line > span.frontmatter_begin) {
        // In "---\na: 1\n---\nb" the frontmatter begins at 4 and the closing line at 9, so the end
        // steps back to 8 and the body begins at 13. An empty line between the fences leaves begin
        // and end equal, and the check below then looks for no carriage return.
        --span.frontmatter_end;  // the line feed
        if (rules.crlf && span.frontmatter_end > span.frontmatter_begin &&
            note[span.frontmatter_end - 1] == '\r')
          --span.frontmatter_end;
      }
      return span;
    }
    // After a last line without a line feed this passes the note's size and ends the loop.
    line = end + 1;
  }
  if (!rules.unclosed_runs_to_end) return std::nullopt;
  span.frontmatter_end = span.close = span.body = note.size();
  return span;
}

Result<FrontmatterSplit> split_markdown_frontmatter(std::string_view note, const FrontmatterRules& rules) {
  auto span = find_frontmatter(note, rules);
  if (!span) return fail("No frontmatter found in markdown");
  return FrontmatterSplit{
      std::string(note.substr(span->frontmatter_begin, span->frontmatter_end - span->frontmatter_begin)),
      std::string(note.substr(span->body))};
}

}  // namespace tavrin::text
