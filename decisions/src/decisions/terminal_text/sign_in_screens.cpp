#include "decisions/terminal_text/sign_in_screens.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "decisions/terminal_text/agent_screens.h"
#include "decisions/terminal_text/dialog_options.h"
#include "decisions/terminal_text/strip_terminal_escapes.h"
#include "text/case.h"
#include "text/char_class.h"
#include "text/trim.h"

namespace tavrin::decisions {

// A namespace of its own inside the file's: the unity build joins this file with its
// neighbours, whose helpers share some of these names.
namespace {
namespace layout {

// Only the bottom of the screen is the agent's current state.
constexpr std::size_t kLookedAt = 40;
constexpr std::string_view kBorder = "│";

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool starts_with_any(std::string_view text, std::initializer_list<std::string_view> heads) {
  return std::any_of(heads.begin(), heads.end(), [&](std::string_view h) { return text.starts_with(h); });
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> parts) {
  return std::any_of(parts.begin(), parts.end(), [&](std::string_view p) { return contains(text, p); });
}

// A line without its box borders and surrounding white space.
std::string_view clean(std::string_view line) {
  for (;;) {
    const std::string_view before = line;
    line = text::trim(line);
    while (line.starts_with(kBorder)) line.remove_prefix(kBorder.size());
    while (line.ends_with(kBorder)) line.remove_suffix(kBorder.size());
    if (line == before) return line;
  }
}

// Where a line of the input box or of its frame is: a prompt glyph at its start, or a frame.
bool is_box_line(std::string_view raw) {
  const std::string_view t = text::trim(raw);
  return starts_with_any(t, {"╭", "╰", "─", "│", "┌", "└"});
}

// An input prompt: the glyph with nothing or text that is not a menu number behind it.
bool is_prompt_line(std::string_view line, std::initializer_list<std::string_view> glyphs) {
  const std::string_view t = clean(line);
  for (std::string_view glyph : glyphs) {
    if (!t.starts_with(glyph)) continue;
    const std::string_view rest = text::trim_start(t.substr(glyph.size()));
    return rest.empty() || !text::is_ascii_digit(rest.front());
  }
  return false;
}

struct Screen {
  std::string plain;
  std::vector<std::string_view> lines;  // the bottom lines, top to bottom
};

Screen bottom_of(std::string_view screen) {
  Screen s;
  s.plain = strip_terminal_escapes(screen);
  s.lines = last_screen_lines(s.plain, kLookedAt);
  return s;
}

// The lowest line whose cleaned, lower-cased text begins with `heading`.
std::optional<std::size_t> lowest_heading(const Screen& s, std::string_view heading) {
  for (std::size_t i = s.lines.size(); i-- > 0;)
    if (text::to_lower(clean(s.lines[i])).starts_with(heading)) return i;
  return std::nullopt;
}

// A line without the frame of a box around it, its inner indentation kept.
std::string_view without_frame(std::string_view line) {
  if (const std::string_view inner = text::trim_start(line); inner.starts_with(kBorder))
    line = inner.substr(kBorder.size());
  line = text::trim_end(line);
  if (line.ends_with(kBorder)) line.remove_suffix(kBorder.size());
  return line;
}

// A menu of two or more options below line `at`.
bool menu_below(const Screen& s, std::size_t at) {
  std::string below;
  for (std::size_t i = at + 1; i < s.lines.size(); ++i)
    below.append(without_frame(s.lines[i])).push_back('\n');
  return parse_dialog_options(below).has_value();
}

bool prompt_below(const Screen& s, std::size_t at, std::initializer_list<std::string_view> glyphs) {
  for (std::size_t i = at + 1; i < s.lines.size(); ++i)
    if (is_prompt_line(s.lines[i], glyphs)) return true;
  return false;
}

// The first line below `at` that is not blank ends the agent's last output: it must be its
// input box (a frame or a prompt).
bool input_box_follows(const Screen& s, std::size_t at, std::initializer_list<std::string_view> glyphs) {
  for (std::size_t i = at + 1; i < s.lines.size(); ++i) {
    if (text::trim(s.lines[i]).empty()) continue;
    return is_box_line(s.lines[i]) || is_prompt_line(s.lines[i], glyphs);
  }
  return false;
}

// The lowest line that begins with `marker`, and its text after the marker, trimmed.
std::optional<std::pair<std::size_t, std::string_view>> lowest_marked(const Screen& s,
                                                                      std::string_view marker) {
  for (std::size_t i = s.lines.size(); i-- > 0;) {
    const std::string_view t = text::trim(s.lines[i]);
    if (t.starts_with(marker)) return std::pair{i, text::trim(t.substr(marker.size()))};
  }
  return std::nullopt;
}

// "⏺ Bash(ls)": a tool call, whose "⎿" lines below are the tool's output.
bool is_tool_call(std::string_view line) {
  std::string_view t = text::trim(line);
  if (!t.starts_with("⏺")) return false;
  t = text::trim_start(t.substr(std::string_view("⏺").size()));
  const auto paren = t.find('(');
  if (paren == std::string_view::npos || paren == 0) return false;
  return std::all_of(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(paren), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == ':' || c == '.';
  });
}

std::optional<std::string_view> nearest_text_above(const Screen& s, std::size_t at) {
  for (std::size_t i = at; i-- > 0;)
    if (!text::trim(s.lines[i]).empty()) return s.lines[i];
  return std::nullopt;
}

bool is_claude_credential_notice(std::string_view notice) {
  const std::string lower = text::to_lower(notice);
  if (starts_with_any(lower, {"invalid api key", "please run /login", "not logged in", "not authenticated",
                              "oauth token has expired", "oauth token revoked", "token has been revoked",
                              "login interrupted", "oauth session expired", "authentication_error"}))
    return true;
  return lower.starts_with("api error") && contains_any(lower, {"401", "authentication_error", "oauth token",
                                                                "invalid api key", "please run /login"});
}

bool is_codex_credential_error(std::string_view error) {
  const std::string lower = text::to_lower(error);
  return (contains(lower, "401 unauthorized") && contains(lower, "api.openai.com")) ||
         contains_any(lower, {"invalid_api_key", "refresh_token_invalidated",
                              "workspace routing discovery unauthorized", "sign in with chatgpt"});
}

}  // namespace layout
}  // namespace

std::optional<std::string> claude_sign_in_screen(std::string_view screen) {
  using namespace layout;
  const Screen s = bottom_of(screen);
  if (claude_busy(s.plain)) return std::nullopt;
  if (const auto heading = lowest_heading(s, "select login method")) {
    if (menu_below(s, *heading) && !prompt_below(s, *heading, {"❯", ">"}))
      return std::string(clean(s.lines[*heading]));
  }
  const auto notice = lowest_marked(s, "⎿");
  if (!notice || !is_claude_credential_notice(notice->second)) return std::nullopt;
  if (!input_box_follows(s, notice->first, {"❯", ">"})) return std::nullopt;
  if (const auto above = nearest_text_above(s, notice->first); above && is_tool_call(*above))
    return std::nullopt;
  return std::string(notice->second);
}

std::optional<std::string> codex_sign_in_screen(std::string_view screen) {
  using namespace layout;
  const Screen s = bottom_of(screen);
  if (const auto heading = lowest_heading(s, "sign in with chatgpt to use codex")) {
    if (menu_below(s, *heading) && !prompt_below(s, *heading, {"›"}))
      return std::string(clean(s.lines[*heading]));
  }
  const auto error = lowest_marked(s, "■");
  if (!error || !is_codex_credential_error(error->second)) return std::nullopt;
  if (!input_box_follows(s, error->first, {"›", "▌"})) return std::nullopt;
  return std::string(error->second);
}

}  // namespace tavrin::decisions
