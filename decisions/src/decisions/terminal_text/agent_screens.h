// Reading an agent's captured pane (Claude Code or the Codex CLI): whether it is signed out,
// busy, showing one of its own dialogs or waiting at its prompt, what it last said, and which
// lines of the screen change while it merely waits. Pure functions on the pane's text: no
// state, no failure.
//
// Screen text is the pane as captured, lines separated by "\n" (a "\r" before it is dropped).
// "The last N lines" are counted from the bottom. Lower-casing and trimming follow Unicode.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::decisions {

// The screen's lines, top to bottom; a final "\n" ends the last line rather than starting one.
std::vector<std::string_view> screen_lines(std::string_view screen);
// At most the last `n` of them, top to bottom.
std::vector<std::string_view> last_screen_lines(std::string_view screen, std::size_t n);
// The bottom-most line that is not blank, trimmed; empty when there is none.
std::string_view last_non_empty_line(std::string_view screen);

// A one-shot run's output (not a pane: sign_in_screens.h reads those) says Claude Code is not
// signed in or its credentials were refused (case ignored).
bool claude_signed_out(std::string_view output);
// The same for the Codex CLI ("401 unauthorized" counts only beside the OpenAI API's host,
// "api.openai.com").
bool codex_signed_out(std::string_view output);

// Claude Code's spinner line ("✻ Thinking… (12s · esc to interrupt)") in the last 20 lines.
bool claude_busy(std::string_view screen);
// A Codex "•" line with "esc to interrupt" in the last 20 lines.
bool codex_busy(std::string_view screen);

// The agent's latest narration ("⏺ " or "• " lines, tool calls and "Running" lines skipped):
// its first sentence, at most 120 characters, without trailing ":".
std::optional<std::string> last_narration_line(std::string_view screen);

// One of Claude Code's one-off dialogs that Escape dismisses, in the last 40 lines.
bool claude_blocking_dialog_shown(std::string_view screen);
// Codex's rate-limit prompt ("approaching rate limits" and "keep current model") in the last 40.
bool codex_model_switch_shown(std::string_view screen);
// Claude Code's auto-mode billing notice, which Enter dismisses, in the last 40 lines (it is drawn
// at the bottom, so a tall pane does not hide it).
bool claude_billing_notice_shown(std::string_view screen);

// First-run dialogs.
bool theme_picker_shown(std::string_view screen);
bool claude_folder_trust_shown(std::string_view screen);
bool codex_folder_trust_shown(std::string_view screen);

// Claude Code waits at its "❯" prompt (box borders allowed) with no dialog, menu or sign-in
// screen in front of it.
bool ready_for_input(std::string_view screen);

// The absolute path of the ".json" file that Claude Code's "Settings Error" screen names.
std::optional<std::string> settings_error_file(std::string_view screen);

// The lines without the context meter ("ctx:"), and the lines without anything that changes
// while an agent waits (token counts, spinners, "esc to interrupt", the meter), in screen order.
std::vector<std::string_view> stable_pane_lines(std::string_view screen);
std::vector<std::string_view> pane_lines_without_activity(std::string_view screen);

// Whether a session is an unattended round: not an interactive ("yours") nor a troubleshooting
// session. One prefix, "qbl-" or else "tv-", is removed first.
bool is_unattended_round_name(std::string_view session);

}  // namespace tavrin::decisions
