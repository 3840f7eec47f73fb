/*
 * Renders a question card as YAML frontmatter followed by a markdown body, and words the message
 * that hands an answer back. Every quoting decision is passed on to the question card functions in
 * decisions, so this code only chooses which fields are always quoted and which only when needed.
 * The renderer appends to one string in a fixed order, and its frontmatter lines are kept whole by
 * quoting each value first.
 */
#include "utils/question_note.h"

#include <fmt/format.h>

#include "decisions/question_cards/question_cards.h"
#include "text/truncate.h"

namespace tavrin::utils {
namespace {

// Writes `value` as it stands, so the caller must have quoted it: a raw line break would begin a
// new key. An empty value leaves "key: " with its trailing space.
void line(std::string& out, std::string_view key, std::string_view value) {
  out += key;
  out += ": ";
  out += value;
  out += '\n';
}

// A long question is cut where the agent reads it back: the answer matters, not the whole ask.
constexpr std::size_t kAnsweredQuestionChars = 140;

}  // namespace

bool holds_escaped_char(std::string_view value) {
  return decisions::card_text_needs_escape(value);
}

std::string escape_double_quoted(std::string_view value) {
  return decisions::card_quote_string(value);
}

std::string plain_or_quoted(std::string_view value) {
  return decisions::card_plain_or_quoted(value);
}

std::string render_question_note(const QuestionNote& n) {
  std::string out = "---\nentity_type: question\n";
  line(out, "slug", plain_or_quoted(n.slug));
  line(out, "question", escape_double_quoted(n.question));
  line(out, "status", plain_or_quoted(n.status));
  line(out, "asked_by", plain_or_quoted(n.asked_by));
  line(out, "asked_at", plain_or_quoted(n.asked_at));
  // An optional field that is not set writes no line, while one set to an empty text still writes
  // its key.
  if (n.period) line(out, "period", plain_or_quoted(*n.period));
  if (n.books) line(out, "books", plain_or_quoted(*n.books));
  if (n.kind) line(out, "kind", plain_or_quoted(*n.kind));
  if (n.suggested_actions) line(out, "suggested_actions", escape_double_quoted(*n.suggested_actions));
  if (n.answered_by) line(out, "answered_by", plain_or_quoted(*n.answered_by));
  if (n.answered_at) line(out, "answered_at", plain_or_quoted(*n.answered_at));
  if (n.answer) line(out, "answer", escape_double_quoted(*n.answer));
  line(out, "urgency", plain_or_quoted(n.urgency));
  if (n.context) line(out, "context", escape_double_quoted(*n.context));
  if (n.note) line(out, "note", escape_double_quoted(*n.note));
  for (const auto* list : {&n.related_entities, &n.related_assets}) {
    if (list->empty()) continue;
    // The loop walks pointers to the note's own two lists, so comparing addresses tells which key
    // to write.
    out += list == &n.related_entities ? "related_entities:\n" : "related_assets:\n";
    for (const auto& entry : *list) {
      out += "  - ";
      out += plain_or_quoted(entry);
      out += '\n';
    }
  }
  out += "---\n\n# Question\n\n";
  // Past the closing marker the text can no longer add keys, so the question stands here
  // unescaped, with its own line breaks.
  out += n.question;
  out += '\n';
  if (n.context) {
    out += "\n## Context\n\n";
    out += *n.context;
    out += '\n';
  }
  return out;
}

std::string answer_received_text(std::string_view question, std::string_view answer) {
  // Question and answer are arguments and not part of the format string, so braces in them come
  // out as plain text.
  return fmt::format(
      "[Answer received from the user] You asked: \"{}\" \u2014 they answered: \"{}\". Continue the workflow "
      "using "
      "this answer (update the live UI as you go). Tell them the OUTCOME, not your intention: if something "
      "they "
      "asked for could not be done, say so on a new question card. A failure written only to a log file is "
      "never "
      "seen, and \"I'm sending it now\" with nothing after it reads as done.",
      text::first_chars(question, kAnsweredQuestionChars), answer);
}

std::vector<std::string> answer_received_texts(const std::vector<AnsweredQuestion>& answered) {
  std::vector<std::string> texts;
  texts.reserve(answered.size());
  for (const auto& a : answered) texts.push_back(answer_received_text(a.question, a.answer));
  return texts;
}

}  // namespace tavrin::utils
