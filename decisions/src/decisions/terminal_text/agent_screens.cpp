/*
 * Recognises what a Claude or Codex terminal session is showing by looking for fixed phrases and
 * glyphs in its screen text: signed out, busy, held by a dialog, or ready for input. Nothing is
 * kept between calls, so an answer depends on the text passed in alone. Most checks go through the
 * line splitter, whose views point into the caller's text, so that text must outlive them. Where
 * escape sequences are stripped first, the stripped copy is held in a local for as long as its
 * lines are read.
 */
#include "decisions/terminal_text/agent_screens.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <initializer_list>

#include "decisions/terminal_text/sign_in_screens.h"
#include "decisions/terminal_text/strip_terminal_escapes.h"
#include "text/case.h"
#include "text/char_class.h"
#include "text/trim.h"
#include "text/truncate.h"

namespace tavrin::decisions {

namespace {

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> parts) {
  return std::any_of(parts.begin(), parts.end(), [&](std::string_view p) { return contains(text, p); });
}

std::string joined(const std::vector<std::string_view>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

// The last `n` lines joined with "\n".
std::string bottom(std::string_view screen, std::size_t n) {
  return joined(last_screen_lines(screen, n));
}

bool starts_with_any(std::string_view text, std::initializer_list<std::string_view> heads) {
  return std::any_of(heads.begin(), heads.end(), [&](std::string_view h) { return text.starts_with(h); });
}

// The run of letters, digits and "_" at the start of `text`, in bytes.
std::size_t leading_word_length(std::string_view text) {
  // U8_NEXT moves `next` past one code point and sets `c` negative on malformed bytes. `i` follows
  // only once the character is accepted, so the length ends on a character boundary: "Read(x)"
  // gives 4, "(x)" gives 0.
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t next = i;
    UChar32 c = 0;
    U8_NEXT(text.data(), next, text.size(), c);
    if (c < 0) break;
    const auto u = static_cast<char32_t>(c);
    if (u != '_' && !text::is_alphabetic(u) && !text::is_numeric(u)) break;
    i = next;
  }
  return i;
}

// `text` without leading white space and "│" box borders.
std::string_view without_borders(std::string_view text) {
  // Blanks and borders can alternate, so passes repeat until one changes nothing: "│ │ ❯" ends as
  // "❯". Each pass can only shorten the text, so the loop ends.
  for (;;) {
    const std::string_view before = text;
    text = text::trim_start(text);
    while (text.starts_with("│")) text.remove_prefix(std::string_view("│").size());
    if (text == before) return text;
  }
}

}  // namespace

std::vector<std::string_view> screen_lines(std::string_view screen) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < screen.size()) {
    std::size_t end = screen.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = screen.size();
    std::string_view line = screen.substr(start, end - start);
    // Only a "\r" that stands before a "\n" is part of the line ending; one at the end of an
    // unterminated last line stays.
    if (!last && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    // After a final newline this equals the size and the loop stops, so "a\n\nb\n" gives "a", ""
    // and "b" with no empty line at the end.
    start = end + 1;
  }
  return lines;
}

std::vector<std::string_view> last_screen_lines(std::string_view screen, std::size_t n) {
  std::vector<std::string_view> lines = screen_lines(screen);
  // Blank lines count towards `n`, so empty rows at the foot of the screen use up part of the
  // window.
  if (lines.size() > n) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(n));
  return lines;
}

std::string_view last_non_empty_line(std::string_view screen) {
  const std::vector<std::string_view> lines = screen_lines(screen);
  for (auto it = lines.rbegin(); it != lines.rend(); ++it)
    if (const std::string_view line = text::trim(*it); !line.empty()) return line;
  return {};
}

bool claude_signed_out(std::string_view screen) {
  // The text is lowered before the search, so a phrase added here must be in lower case or it can
  // never match. The whole text is searched, not just its bottom lines.
  return contains_any(
      text::to_lower(screen),
      {"select login method", "please run /login", "not logged in", "invalid api key", "not authenticated",
       "authentication_error", "oauth token has expired", "oauth token revoked", "token has been revoked",
       "login interrupted", "oauth session expired"});
}

bool codex_signed_out(std::string_view screen) {
  const std::string lower = text::to_lower(screen);
  // A 401 counts only when the service's host name is also on the screen, though not necessarily
  // on the same line, since other programs' output can hold a 401 too.
  return contains(lower, "sign in with chatgpt to use codex") ||
         (contains(lower, "401 unauthorized") && contains(lower, "api.openai.com")) ||
         contains_any(lower, {"auth error code: invalid_api_key", "refresh_token_invalidated",
                              "workspace routing discovery unauthorized"});
}

bool claude_busy(std::string_view screen) {
  const std::string plain = strip_terminal_escapes(screen);
  for (std::string_view line : last_screen_lines(plain, 20)) {
    const std::string_view text = text::trim_start(line);
    if (!starts_with_any(text, {"·", "*", "✢", "✳", "✶", "✻", "✽"})) continue;
    // A leading glyph alone could be a bullet in ordinary output, so the ellipsis, an opening
    // bracket and a time or the interrupt hint are needed as well. "✻ Thinking… (12s · 3 tokens)"
    // passes through "s ·"; "* first item" does not.
    if (contains(text, "…") && contains(text, " (") && contains_any(text, {"s ·", "s)", "esc to interrupt"}))
      return true;
  }
  return false;
}

bool codex_busy(std::string_view screen) {
  for (std::string_view line : last_screen_lines(screen, 20)) {
    const std::string_view text = text::trim_start(line);
    if (text.starts_with("•") && contains(text, "esc to interrupt")) return true;
  }
  return false;
}

std::optional<std::string> last_narration_line(std::string_view screen) {
  const std::vector<std::string_view> lines = screen_lines(screen);
  // Walks up from the bottom, so the newest line that qualifies wins.
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    const std::string_view text = text::trim_start(*it);
    std::string_view rest;
    if (text.starts_with("⏺ ")) {
      rest = text.substr(std::string_view("⏺ ").size());
    } else if (text.starts_with("• ")) {
      rest = text.substr(std::string_view("• ").size());
    } else {
      continue;
    }
    rest = text::trim(rest);
    if (rest.empty()) continue;
    const std::size_t word = leading_word_length(rest);
    // A word with "(" directly after it is taken for a tool call and passed over: "Bash(ls)" has
    // word length 4 and "(" at index 4. "Done (all)" has a blank there and is kept.
    if (word > 0 && word < rest.size() && rest[word] == '(') continue;
    if (rest.starts_with("Running")) continue;
    // The full stop is kept and must be followed by a blank, so "Read v1.2 first. Then more"
    // becomes "Read v1.2 first.". Colons are trimmed after the length cut, so one left at the end
    // by that cut goes too.
    if (const auto stop = rest.find(". "); stop != std::string_view::npos) rest = rest.substr(0, stop + 1);
    rest = text::first_chars(rest, 120);
    while (rest.ends_with(':')) rest.remove_suffix(1);
    return std::string(rest);
  }
  return std::nullopt;
}

bool claude_blocking_dialog_shown(std::string_view screen) {
  // Matching is case-sensitive and limited to the last 40 lines, so dialog text further up no
  // longer counts.
  return contains_any(
      bottom(screen, 40),
      {"Teach auto mode about your environment", "/auto-mode-setup", "How is Claude doing this session",
       "Claude wants to use your browser", "auto-mode-classifier-billing"});
}

bool codex_model_switch_shown(std::string_view screen) {
  const std::string lower = text::to_lower(bottom(screen, 40));
  return contains(lower, "approaching rate limits") && contains(lower, "keep current model");
}

bool claude_billing_notice_shown(std::string_view screen) {
  const std::string text = bottom(screen, 40);
  // The first phrase alone already makes claude_blocking_dialog_shown true; this narrower check
  // also needs the prompt to continue.
  return contains(text, "auto-mode-classifier-billing") && contains(text, "Enter to continue");
}

bool theme_picker_shown(std::string_view screen) {
  return contains_any(text::to_lower(screen), {"choose the text style", "run /theme"});
}

bool claude_folder_trust_shown(std::string_view screen) {
  return contains_any(screen, {"Do you trust the files in this folder",
                               "Is this a project you created or one you trust", "trust this folder"});
}

bool codex_folder_trust_shown(std::string_view screen) {
  // Both phrases are required, unlike the Claude check, where one is enough.
  const std::string lower = text::to_lower(screen);
  return contains(lower, "trust this folder?") && contains(lower, "trust and continue");
}

bool ready_for_input(std::string_view screen) {
  const std::string plain = strip_terminal_escapes(screen);
  // Ruled out first, because a prompt glyph elsewhere on the screen would otherwise make the loop
  // below report readiness.
  if (claude_blocking_dialog_shown(plain) || theme_picker_shown(plain) || claude_sign_in_screen(plain))
    return false;
  for (std::string_view line : last_screen_lines(plain, 20)) {
    const std::string_view text = without_borders(line);
    if (!text.starts_with("❯")) continue;
    const std::string_view after = text::trim_start(text.substr(std::string_view("❯").size()));
    // A digit after the glyph marks a numbered menu choice such as "❯ 1. Yes", not an input line.
    // An empty prompt or one followed by other text counts as ready; after a digit the search goes
    // on to later lines.
    if (after.empty() || !text::is_ascii_digit(after.front())) return true;
  }
  return false;
}

std::optional<std::string> settings_error_file(std::string_view screen) {
  const std::string plain = strip_terminal_escapes(screen);
  const std::vector<std::string_view> lines = screen_lines(plain);
  std::size_t heading = lines.size();
  // Searches upwards so that the latest heading is used; `lines.size()` stands for not found and
  // must be ruled out before `below` is formed.
  for (std::size_t i = lines.size(); i-- > 0;) {
    if (text::trim(lines[i]) == "Settings Error") {
      heading = i;
      break;
    }
  }
  if (heading == lines.size()) return std::nullopt;
  const auto below = lines.begin() + static_cast<std::ptrdiff_t>(heading) + 1;
  if (std::none_of(below, lines.end(),
                   [](std::string_view l) { return contains(l, "Exit and fix manually"); }))
    return std::nullopt;
  for (auto it = below; it != lines.end(); ++it) {
    const std::string_view text = text::trim(*it);
    if (text.empty()) continue;
    // Only the first non-blank line under the heading is considered, and it must be an absolute
    // path, with a leading "/" or a drive such as "C:\". It is copied because `text` points into
    // the local `plain`.
    if (text.ends_with(".json") && (text.starts_with('/') || contains(text, ":\\"))) return std::string(text);
    return std::nullopt;
  }
  return std::nullopt;
}

std::vector<std::string_view> stable_pane_lines(std::string_view screen) {
  std::vector<std::string_view> out;
  for (std::string_view line : screen_lines(screen))
    if (!contains(line, "ctx:")) out.push_back(line);
  return out;
}

std::vector<std::string_view> pane_lines_without_activity(std::string_view screen) {
  // Any line holding one of these marks is dropped whole, including ordinary output that mentions
  // "tokens"; the rest keep their order.
  std::vector<std::string_view> out;
  for (std::string_view line : screen_lines(screen))
    if (!contains_any(line, {"tokens", "esc to interrupt", "ctx:", "✻", "✶", "✽", "✳"})) out.push_back(line);
  return out;
}

bool is_unattended_round_name(std::string_view session) {
  // At most one prefix is removed, so "qbl-yours-2" is judged as "yours-2" and gives false.
  if (session.starts_with("qbl-")) {
    session.remove_prefix(4);
  } else if (session.starts_with("tv-")) {
    session.remove_prefix(3);
  }
  // The dashes keep longer words apart: "a-yours-2" gives false, while "yourself" matches none of
  // these forms and gives true.
  if (session == "yours" || session.starts_with("yours-") || contains(session, "-yours-")) return false;
  if (session == "troubleshoot" || session.starts_with("troubleshoot-")) return false;
  return true;
}

}  // namespace tavrin::decisions
