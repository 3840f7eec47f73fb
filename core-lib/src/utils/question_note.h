// The text of a question card: frontmatter the desktop application reads, then the question
// as a heading's body. Callers store it as <slug>.md in the identity's questions folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::utils {

struct QuestionNote {
  std::string slug;
  std::string question;
  std::string status;
  std::string asked_by;
  std::string asked_at;
  std::optional<std::string> period;
  std::optional<std::string> books;
  std::optional<std::string> kind;
  std::optional<std::string> suggested_actions;  // a JSON array of label and answer pairs
  std::optional<std::string> answered_by;
  std::optional<std::string> answered_at;
  std::optional<std::string> answer;
  std::string urgency;
  std::optional<std::string> context;
  std::optional<std::string> note;
  std::vector<std::string> related_entities;
  std::vector<std::string> related_assets;
};

// Free text (question, answer, context, note, suggested actions) is always double-quoted.
// Identifier-like values are written as they are, unless they would change the frontmatter's
// shape (a line break, ": ", " #", a leading indicator, surrounding blanks, a control
// character); those are double-quoted too, so a value from an agent cannot add keys.
std::string render_question_note(const QuestionNote& note);

// `value` in YAML double quotes: backslash and double quote escaped, carriage returns dropped,
// line feed as \n, tab as \t, every other control character (and the Unicode line and
// paragraph separators) as an escape, so the value stays on one line and reads back the same.
std::string escape_double_quoted(std::string_view value);

// `value` unchanged when it reads back as the same text in a block mapping, else quoted.
std::string plain_or_quoted(std::string_view value);

}  // namespace tavrin::utils
