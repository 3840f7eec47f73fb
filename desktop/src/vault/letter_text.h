// The agent's draft of the period letter (`accountant-email-draft.md`) and the letter fields of
// the period view taken from it: subject, greeting, sign-off, the prose as the page draws it,
// the notes meant only for the person, the "To" line and the letter as Markdown and plain text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::desktop::vault {

struct PeriodView;

struct LetterDraft {
  std::string body;
  std::optional<std::string> to, subject, cc, from;
  // The ">" lines before the letter starts and every "Attachments:" value, one a line.
  std::optional<std::string> notes;
};

// None when the text is blank. A front matter counts only with its closing "---"; header lines
// are read while their value is missing; cc and from are read only to keep them out of the body.
std::optional<LetterDraft> parse_letter_draft(std::string_view text);

// A body this short is not a letter yet: the page shows the skeleton.
inline constexpr std::size_t kWrittenLetterChars = 24;

// Fills subject, greeting, sign_off, prose, notes, notes_heading, recipient_line, letter_markdown
// and letter_plain from the draft text ("" when there is none), with the view's recipient, books
// name and period label already set.
void fill_letter_fields(PeriodView& view, std::string_view draft_text);

}  // namespace tavrin::desktop::vault
