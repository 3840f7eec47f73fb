// The text of a question card: frontmatter the desktop application reads, then the question
// as a heading's body. Callers store it as <slug>.md in the identity's questions folder. Also
// the text that hands the person's answer back to the agent that asked.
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
  std::optional<std::string> suggested_actions;  // the buttons, "label => answer" items joined by " | "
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
// Identifier-like values are written as they are where YAML readers read them as that value
// (codec::yaml_plain_keeps_value); others (a year, `no`, a time, a line break, ": ", a
// leading indicator) are double-quoted too, so a value from an agent cannot add keys or turn
// into a number.
std::string render_question_note(const QuestionNote& note);

// `value` in YAML double quotes as question cards quote it (decisions::card_quote_string): so
// the value stays on one line and reads back the same.
std::string escape_double_quoted(std::string_view value);

// Whether `value` holds a character escape_double_quoted escapes other than a backslash or a
// double quote: a line break, a control character, a byte order mark or a noncharacter.
bool holds_escaped_char(std::string_view value);

// `value` unchanged when it reads back as the same text to every YAML reader, else quoted.
std::string plain_or_quoted(std::string_view value);

// "[Answer received from the user] You asked: \"<question>\" — they answered: \"<answer>\". ..."
// as the agent reads it: the question cut to its first 140 characters (never inside one), the
// answer whole and unescaped.
std::string answer_received_text(std::string_view question, std::string_view answer);

struct AnsweredQuestion {
  std::string question;
  std::string answer;
};
// One answer_received_text per answered question, in the same order.
std::vector<std::string> answer_received_texts(const std::vector<AnsweredQuestion>& answered);

}  // namespace tavrin::utils
