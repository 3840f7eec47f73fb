// The menus agent programs draw in the terminal (a folder-trust question at start, a permission
// question before a tool runs): reading one off a captured screen, choosing the option to take,
// and the tmux send-keys names ("Up", "Down", "Enter", or an option's number) that take it.
// Pure: sending the keys is the caller's business.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::decisions {

struct DialogOptions {
  std::vector<std::string> options;  // top to bottom, trimmed, without the cursor glyph; two or more
  std::size_t selected = 0;          // the option the cursor is on
  bool numbered = false;             // every option begins with a digit and holds "." ("1. Yes")
  bool operator==(const DialogOptions&) const = default;
};

// The column, in characters, where a line's option text starts: after the indentation, and after
// a cursor glyph ("❯", ">" or "▶", repeated counting once) and the blanks behind it. None for a
// blank line.
std::optional<std::size_t> option_column(std::string_view line);

// The menu around the first cursor line from the top: the unbroken run of lines at its column
// above and below it, hint lines ("Enter to …", "Esc to …", "… to cancel") left out. None
// without a cursor line or with fewer than two options.
std::optional<DialogOptions> parse_dialog_options(std::string_view screen);

// The option that declines without ending the agent: "No…" options without "exit", preferring
// one with "ask", then one without "block". None when there is none.
std::optional<std::size_t> pick_decline_option(const std::vector<std::string>& options);

// The keys that move from `selected` to `target` and choose it: its number on a numbered menu,
// else "Down"/"Up" steps; "Enter" last.
std::vector<std::string> keys_to_choose_option(std::size_t selected, bool numbered, std::size_t target);

// The keys that choose the trusting option of a folder-trust menu; none without one.
std::optional<std::vector<std::string>> answer_trust_prompt(std::string_view screen);

// The keys that decline a permission question; none on a trust menu, without a permission
// question, or without an option that declines without ending the agent.
std::optional<std::vector<std::string>> answer_permission_dialog(std::string_view screen);

}  // namespace tavrin::decisions
