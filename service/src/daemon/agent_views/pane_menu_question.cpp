/*
 * Goes down the pane to the first prompt line, then climbs past the numbered options to the
 * nearest question, working on views and copying only the line it returns.
 */
#include "daemon/agent_views/pane_menu_question.h"

#include <vector>

#include "text/lines.h"

namespace tavrin::daemon::agent_views {
namespace {

bool is_prompt_line(std::string_view line) {
  if (line.starts_with(">")) return true;
  // The two glyphs are three bytes each, so a shorter line cannot hold one.
  return line.size() >= 3 && (line.starts_with("❯") || line.starts_with("▶"));
}

bool begins_with_digit(std::string_view line) {
  return !line.empty() && line.front() >= '0' && line.front() <= '9';
}

}  // namespace

std::optional<std::string> pane_menu_question(std::string_view pane) {
  const std::vector<std::string_view> lines = text::split_at_line_feeds(pane);
  std::size_t prompt = 0;
  while (prompt < lines.size() && !is_prompt_line(lines[prompt])) ++prompt;
  if (prompt == lines.size() || prompt == 0) return std::nullopt;

  std::size_t stop = prompt - 1;
  while (begins_with_digit(lines[stop])) {
    if (stop == 0) return std::nullopt;
    --stop;
  }
  // The test reads i before the decrement and the body after it, so this covers stop down to 0.
  for (std::size_t i = stop + 1; i-- > 0;)
    if (lines[i].ends_with('?')) return std::string(lines[i]);
  return std::string(lines[stop]);
}

}  // namespace tavrin::daemon::agent_views
