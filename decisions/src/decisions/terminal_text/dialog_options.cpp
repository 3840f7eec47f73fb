/*
 * Finds a menu on a captured screen by the alignment of its rows and turns a choice into key
 * names. The parser takes the first line with a cursor glyph and grows a block up and down from it
 * while the neighbours start their text at the same column. Both answering functions parse the
 * screen first, then choose a row, one by trusting phrases and the other through the decline
 * rules, and hand its index to the same key builder. Option indices count from 0 throughout. An
 * empty result at any stage is passed on, so an unrecognised screen yields no keys.
 */
#include "decisions/terminal_text/dialog_options.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <initializer_list>

#include "decisions/terminal_text/agent_screens.h"
#include "text/case.h"
#include "text/char_class.h"
#include "text/trim.h"
#include "text/truncate.h"

namespace tavrin::decisions {

namespace {

constexpr std::string_view kCursorGlyphs[] = {"❯", ">", "▶"};

// The cursor glyph `text` begins with, or empty.
std::string_view cursor_glyph(std::string_view text) {
  // Looks only at the very start, so callers trim the indentation first.
  for (std::string_view g : kCursorGlyphs)
    if (text.starts_with(g)) return g;
  return {};
}

bool has(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Loops because the cursor may be drawn more than once, as in "❯❯ Yes". Blanks are trimmed only
// after the last glyph.
std::string_view strip_cursor(std::string_view text) {
  for (std::string_view g = cursor_glyph(text); !g.empty(); g = cursor_glyph(text))
    text.remove_prefix(g.size());
  return text::trim(text);
}

// A blank line, a key hint or another column ends the block. The hints need a test of their own
// because they can stand at the options' column and would otherwise be read as one more option.
bool is_sibling(std::string_view line, std::size_t column) {
  const std::string_view text = text::trim(line);
  if (text.empty() || has(text, "to cancel")) return false;
  const std::string lower = text::to_lower(text);
  if (lower.starts_with("enter to") || lower.starts_with("esc to")) return false;
  return option_column(line) == column;
}

}  // namespace

std::optional<std::size_t> option_column(std::string_view line) {
  std::string_view text = text::trim_start(line);
  if (text.empty()) return std::nullopt;
  const std::size_t indent = text::char_count(line.substr(0, line.size() - text.size()));
  const std::string_view glyph = cursor_glyph(text);
  if (glyph.empty()) return indent;
  while (text.starts_with(glyph)) text.remove_prefix(glyph.size());
  const std::string_view after = text::trim_start(text);
  // The glyph run adds 1 however long it is. " ❯❯  Yes" gives 1 + 1 + 2 = 4, the column of a plain
  // row indented by four.
  return indent + 1 + text::char_count(text.substr(0, text.size() - after.size()));
}

std::optional<DialogOptions> parse_dialog_options(std::string_view screen) {
  const std::vector<std::string_view> lines = screen_lines(screen);
  const auto cursor = std::find_if(lines.begin(), lines.end(), [](std::string_view l) {
    return !cursor_glyph(text::trim_start(l)).empty();
  });
  if (cursor == lines.end()) return std::nullopt;
  // The dereference relies on the line not being blank, which the glyph just found on it
  // guarantees.
  const std::size_t column = *option_column(*cursor);
  // The block is [first, last), with `last` one past its final row. It starts as the cursor line
  // alone, so it is never empty.
  auto first = cursor, last = cursor + 1;
  while (first != lines.begin() && is_sibling(*(first - 1), column)) --first;
  while (last != lines.end() && is_sibling(*last, column)) ++last;

  DialogOptions menu;
  for (auto it = first; it != last; ++it) {
    std::string_view text = text::trim(*it);
    if (!cursor_glyph(text).empty()) {
      text = strip_cursor(text);
      // Must come before the row is added: the current size is the index this row is about to get.
      // If several rows carry a glyph, the lowest wins.
      menu.selected = menu.options.size();
    }
    menu.options.emplace_back(text);
  }
  if (menu.options.size() < 2) return std::nullopt;
  // One row without a number makes the whole menu unnumbered, and it is then worked with the arrow
  // keys.
  menu.numbered = std::all_of(menu.options.begin(), menu.options.end(), [](const std::string& o) {
    return !o.empty() && text::is_ascii_digit(o.front()) && has(o, ".");
  });
  return menu;
}

std::optional<std::size_t> pick_decline_option(const std::vector<std::string>& options) {
  std::vector<std::pair<std::size_t, std::string>> kept;
  for (std::size_t i = 0; i < options.size(); ++i) {
    std::string text(text::trim(text::to_lower(options[i])));
    // Removes a leading number so that "12. no thanks" is tested as "no thanks". The stored index
    // still refers to the caller's list.
    if (const auto dot = text.find(". ");
        dot != std::string::npos && std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(dot),
                                                [](char c) { return text::is_ascii_digit(c); }))
      text.erase(0, dot + 2);
    if (text.starts_with("no") && !has(text, "exit")) kept.emplace_back(i, std::move(text));
  }
  if (kept.empty()) return std::nullopt;
  // Each preference is a full pass over the kept rows, so a later "ask" row beats an earlier plain
  // "no". A blocking refusal is taken only when nothing else is left.
  for (const auto& [i, text] : kept)
    if (has(text, "ask")) return i;
  for (const auto& [i, text] : kept)
    if (!has(text, "block")) return i;
  return kept.front().first;
}

// Row 0 carries the number 1, hence `target` + 1. Otherwise the comparison keeps the unsigned
// difference from wrapping, and equal indices give no steps, just "Enter".
std::vector<std::string> keys_to_choose_option(std::size_t selected, bool numbered, std::size_t target) {
  std::vector<std::string> keys;
  if (numbered) {
    keys.push_back(std::to_string(target + 1));
  } else if (target > selected) {
    keys.assign(target - selected, "Down");
  } else {
    keys.assign(selected - target, "Up");
  }
  keys.emplace_back("Enter");
  return keys;
}

std::optional<std::vector<std::string>> answer_trust_prompt(std::string_view screen) {
  const auto menu = parse_dialog_options(screen);
  if (!menu) return std::nullopt;
  // Phrases are the outer loop, so a more specific one on a lower row beats the broad "yes," on a
  // higher row.
  for (std::string_view phrase : {"yes, i trust", "yes, proceed", "trust this folder", "yes,"}) {
    for (std::size_t i = 0; i < menu->options.size(); ++i) {
      const std::string lower = text::to_lower(menu->options[i]);
      if (has(lower, phrase) && !lower.starts_with("no,") && !lower.starts_with("exit"))
        return keys_to_choose_option(menu->selected, menu->numbered, i);
    }
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> answer_permission_dialog(std::string_view screen) {
  // Comes first because a trust screen can also contain "Do you want to proceed?" and would then
  // be declined as a permission question.
  if (claude_folder_trust_shown(screen)) return std::nullopt;
  // The last phrase stops short so that it matches both "directory" and "directories".
  if (!has(screen, "Do you want to proceed?") && !has(screen, "Do you want to allow") &&
      !has(screen, "Allow this read") && !has(screen, "outside the working director"))
    return std::nullopt;
  const auto menu = parse_dialog_options(screen);
  if (!menu) return std::nullopt;
  const auto decline = pick_decline_option(menu->options);
  if (!decline) return std::nullopt;
  return keys_to_choose_option(menu->selected, menu->numbered, *decline);
}

}  // namespace tavrin::decisions
